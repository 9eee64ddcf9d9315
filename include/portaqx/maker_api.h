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

/*
 * The entry points of each library, as lists for the X-macro idiom: each
 * list calls X(name, use, parameters) once per entry, where `use` is
 * Expected (a caller looks it up and a missing one is worth a word),
 * Optional (a library may leave it out and nothing is said) or Launcher
 * (only portak4 calls it). The typedefs below, portaqx's loader, the
 * configuration check and the test library all read these lists, so an
 * entry is named here once.
 */

/* K4 port library (libpk4com.so) and DRx port library (libnetportx.so).
 * concurrency: how many scales the library serves at the same time. Without
 * it, or with an answer below 2, every call comes one after another from one
 * thread; closeport is always called while no other call is in progress.
 * K4: when it answers n > 1 and exports transmitstringto and
 * receivestringfrom, a line for several K4 scales goes to each of them
 * through those entries, from up to n threads at once, never two at once for
 * the same scale; openport has been called before. A library whose scales
 * share one line answers 1.
 * DRx: the network answers a line for all its scales in one exchange; with
 * an answer n > 1 that exchange may run on a thread of its own, at the same
 * time as other libraries' calls (never two DRx calls at once). */
#define PORTAQX_PORT_ENTRIES(X)                     \
  X(openport, Expected, (void))                     \
  X(closeport, Expected, (void))                    \
  X(transmitstring, Expected, (char *line))         \
  X(receivestring, Expected, (char *answer_buffer)) \
  X(concurrency, Optional, (void))
/* K4 only: the record line for the scale numbered `scale` (1 to 64), and
 * that scale's next answer line: transmitstring and receivestring for one
 * named scale. */
#define PORTAQX_PK4COM_ADDRESSED_ENTRIES(X)                  \
  X(transmitstringto, Optional, (int32_t scale, char *line)) \
  X(receivestringfrom, Optional, (int32_t scale, char *answer_buffer))
/* Launcher entry of the K4 port library: the joined command line. */
#define PORTAQX_PK4COM_LAUNCHER_ENTRIES(X) X(PORTAK4, Launcher, (char *command_line))
#define PORTAQX_PK4COM_ENTRIES(X)     \
  PORTAQX_PORT_ENTRIES(X)             \
  PORTAQX_PK4COM_ADDRESSED_ENTRIES(X) \
  PORTAQX_PK4COM_LAUNCHER_ENTRIES(X)
#define PORTAQX_NETPORTX_ENTRIES(X) PORTAQX_PORT_ENTRIES(X)

/* HN IP port library (libportahn.so). IP_transmitstring answers -1 while the
 * port is not open; the caller then calls IP_openport and tries once more.
 * IP_concurrency: how many destinations the library serves at the same
 * time. When it answers n > 1, IP_openport, IP_transmitstring and
 * IP_receivestring may be called from up to n threads at once, never two at
 * once for the same destination; IP_closeport is called only while no other
 * call is in progress. Without this entry, or with an answer below 2, all
 * calls come one after another.
 * IP_keepsanswers: answers nonzero when the library keeps each destination's
 * answer until it is received, so that one thread may transmit to several
 * destinations before it receives from any of them (then from each in turn).
 * Only asked when IP_concurrency answers n > 1; portaqx then serves many
 * destinations from a few threads, each sending to its destinations first
 * and receiving after. Without this entry, or with an answer 0, a thread
 * receives from one destination before it transmits to the next. */
#define PORTAQX_PORTAHN_ENTRIES(X)                                        \
  X(IP_openport, Expected, (char *destination))                           \
  X(IP_closeport, Expected, (void))                                       \
  X(IP_transmitstring, Expected, (char *destination, char *line))         \
  X(IP_receivestring, Expected, (char *destination, char *answer_buffer)) \
  X(IP_concurrency, Optional, (void))                                     \
  X(IP_keepsanswers, Optional, (void))

/* VZ exchange library (libvzporta.so). */
#define PORTAQX_VZPORTA_ENTRIES(X)                \
  X(OpenVzPorta, Expected, (char *settings_path)) \
  X(CloseVzPorta, Expected, (void))               \
  X(VzPortaWrite, Expected, (char *request_line)) \
  X(VzPortaRead, Expected, (char *answer_buffer)) \
  X(VZPorta, Expected, (char *request_path, char *answer_path, char *settings_path))

/* Console screen library (libpk4func.so) used by the progress display. */
#define PORTAQX_PK4FUNC_ENTRIES(X)                              \
  X(SCR_save, Expected, (int32_t, int32_t, int32_t, int32_t))   \
  X(SCR_restore, Expected, (int32_t))                           \
  X(SCR_window, Expected, (int32_t, int32_t, int32_t, int32_t)) \
  X(SCR_color, Expected, (int32_t, int32_t))                    \
  X(SCR_message, Expected, (int32_t, int32_t, int32_t, char *)) \
  X(ODO_update, Expected, (int32_t total, int32_t done))        \
  X(ODO_open, Expected, (int32_t, int32_t, int32_t))            \
  X(ODO_close, Expected, (void))                                \
  X(CNT_update, Expected, (int32_t))                            \
  X(CNT_open, Expected, (int32_t, int32_t, int32_t))            \
  X(CNT_close, Expected, (int32_t))

/* One pointer type per entry: openport_fn, IP_transmitstring_fn, ... (the
 * DRx library's entries are those of the K4 list). */
#define PORTAQX_ENTRY_TYPEDEF(name, use, parameters) typedef int32_t(*name##_fn) parameters;
PORTAQX_PK4COM_ENTRIES(PORTAQX_ENTRY_TYPEDEF)
PORTAQX_PORTAHN_ENTRIES(PORTAQX_ENTRY_TYPEDEF)
PORTAQX_VZPORTA_ENTRIES(PORTAQX_ENTRY_TYPEDEF)
PORTAQX_PK4FUNC_ENTRIES(PORTAQX_ENTRY_TYPEDEF)
#undef PORTAQX_ENTRY_TYPEDEF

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
