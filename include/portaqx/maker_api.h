/*
 * Entry points that portaqx and portak4 look up in the maker libraries.
 *
 * A maker library is a shared object loaded by name at run time (the name
 * "pk4com.dll" stands for libpk4com.so, and so on). Every entry has C linkage,
 * every result is a signed 32-bit integer, every text argument is
 * zero-terminated single-byte text. Answer buffers are always
 * PORTAQX_LINE_BUFFER_SIZE bytes: a library writes at most 2047 characters
 * and the terminating zero. No buffer length is ever passed. A transmit
 * entry is handed the record line in portaqx's own buffer: a library reads
 * it and leaves it as it is, since portaqx merges the scales' answers by the
 * line's header (a line whose header changes to another merge rule while its
 * answers come in fails).
 */
#ifndef PORTAQX_MAKER_API_H
#define PORTAQX_MAKER_API_H

#include <stdint.h>

#define PORTAQX_LINE_BUFFER_SIZE 2048

#ifdef __cplusplus
extern "C" {
#endif

/* K4 port library (libpk4com.so) and DRx port library (libnetportx.so). */
typedef int32_t (*openport_fn)(void);
typedef int32_t (*closeport_fn)(void);
typedef int32_t (*transmitstring_fn)(char *line);
typedef int32_t (*receivestring_fn)(char *answer_buffer);
/* Optional: how many scales the library serves at the same time. Without it,
 * or with an answer below 2, every call comes one after another from one
 * thread; closeport is always called while no other call is in progress.
 * K4: when it answers n > 1 and exports the two entries below, a line for
 * several K4 scales goes to each of them through those entries, from up to n
 * threads at once, never two at once for the same scale; openport has been
 * called before. A library whose scales share one line answers 1.
 * DRx: the network answers a line for all its scales in one exchange; with
 * an answer n > 1 that exchange may run on a thread of its own, at the same
 * time as other libraries' calls (never two DRx calls at once). */
typedef int32_t (*concurrency_fn)(void);
/* K4: the record line for the scale numbered `scale` (1 to 64), and that
 * scale's next answer line: transmitstring and receivestring for one named
 * scale. */
typedef int32_t (*transmitstringto_fn)(int32_t scale, char *line);
typedef int32_t (*receivestringfrom_fn)(int32_t scale, char *answer_buffer);

/* HN IP port library (libportahn.so). IP_transmitstring answers -1 while the
 * port is not open; the caller then calls IP_openport and tries once more. */
typedef int32_t (*IP_openport_fn)(char *destination);
typedef int32_t (*IP_closeport_fn)(void);
typedef int32_t (*IP_transmitstring_fn)(char *destination, char *line);
typedef int32_t (*IP_receivestring_fn)(char *destination, char *answer_buffer);
/* Optional: how many destinations the HN library serves at the same time.
 * When it answers n > 1, IP_openport, IP_transmitstring and
 * IP_receivestring may be called from up to n threads at once, never two at
 * once for the same destination; IP_closeport is called only while no other
 * call is in progress. Without this entry, or with an answer below 2, all
 * calls come one after another. */
typedef int32_t (*IP_concurrency_fn)(void);

/* VZ exchange library (libvzporta.so). */
typedef int32_t (*OpenVzPorta_fn)(char *settings_path);
typedef int32_t (*CloseVzPorta_fn)(void);
typedef int32_t (*VzPortaWrite_fn)(char *request_line);
typedef int32_t (*VzPortaRead_fn)(char *answer_buffer);
typedef int32_t (*VZPorta_fn)(char *request_path, char *answer_path, char *settings_path);

/* Launcher entry of the K4 port library: the joined command line. */
typedef int32_t (*PORTAK4_fn)(char *command_line);

/* Console screen library (libpk4func.so) used by the progress display. */
typedef int32_t (*SCR_save_fn)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*SCR_restore_fn)(int32_t);
typedef int32_t (*SCR_window_fn)(int32_t, int32_t, int32_t, int32_t);
typedef int32_t (*SCR_color_fn)(int32_t, int32_t);
typedef int32_t (*SCR_message_fn)(int32_t, int32_t, int32_t, char *);
typedef int32_t (*ODO_update_fn)(int32_t total, int32_t done);
typedef int32_t (*ODO_open_fn)(int32_t, int32_t, int32_t);
typedef int32_t (*ODO_close_fn)(void);
typedef int32_t (*CNT_update_fn)(int32_t);
typedef int32_t (*CNT_open_fn)(int32_t, int32_t, int32_t);
typedef int32_t (*CNT_close_fn)(int32_t);

#ifdef __cplusplus
}

#include <type_traits>

/* For library writers in C++: fails to compile unless the exported `entry`
   has exactly the signature portaqx binds it with. */
#define PORTAQX_CHECK_EXPORT(entry)                                        \
  static_assert(std::is_same<decltype(&entry), entry##_fn>::value,         \
                #entry " does not have the signature of maker_api.h")
#endif

#endif /* PORTAQX_MAKER_API_H */
