#include "settings/file_version.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace portaqx {

namespace {

constexpr std::string_view kNoteSection = ".note.package";
constexpr std::string_view kNoteOwner = "FDO";
constexpr uint32_t kNoteType = 0xcafe1a7e;
constexpr uint32_t kSectionNote = 7;              // SHT_NOTE
constexpr uint16_t kSectionIndexEscape = 0xffff;  // SHN_XINDEX

// The bytes of a file, read by offset; every read is checked against the
// file's size.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The `length` bytes at `offset`; nothing unless all of them lie in the file.
  std::optional<std::string> Read(uint64_t offset, uint64_t length) const {
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!ReadExactly(offset, bytes)) return std::nullopt;
    return bytes;
  }

 protected:
  virtual bool ReadExactly(uint64_t offset, std::string& bytes) const = 0;
  uint64_t size_ = 0;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::unique_ptr<ReadableFile> file) : file_(std::move(file)) {
    if (file_) size_ = file_->Size();
  }

 private:
  bool ReadExactly(uint64_t offset, std::string& bytes) const override { return file_ && file_->ReadAt(offset, bytes).ok(); }

  std::unique_ptr<ReadableFile> file_;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) { size_ = bytes.size(); }

 private:
  bool ReadExactly(uint64_t offset, std::string& bytes) const override {
    bytes.assign(bytes_.substr(static_cast<size_t>(offset), bytes.size()));
    return true;
  }

  std::string_view bytes_;
};

// Fixed-size fields in the byte order of the file. Callers pass offsets
// that lie inside `bytes`.
class Fields {
 public:
  Fields(std::string_view bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}
  uint64_t Get(size_t offset, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      const uint64_t byte = static_cast<unsigned char>(bytes_[offset + i]);
      value |= byte << (8 * (big_endian_ ? width - 1 - i : i));
    }
    return value;
  }

 private:
  std::string_view bytes_;
  bool big_endian_;
};

// The parts of the ELF layout this reader needs, for ELFCLASS32 and 64.
struct Layout {
  size_t header_size, word;
  size_t shoff, shentsize, shnum, shstrndx;                   // in the file header
  size_t section_size, sh_type, sh_offset, sh_size, sh_link;  // in a section header
};
constexpr Layout kElf32 = {52, 4, 32, 46, 48, 50, 40, 4, 16, 20, 24};
constexpr Layout kElf64 = {64, 8, 40, 58, 60, 62, 64, 4, 24, 32, 40};

// A minimal reader of the JSON object in the note: the string value of its
// top-level "version" field. Escapes other than \" \\ \/ are kept as written.
class JsonObject {
 public:
  explicit JsonObject(std::string_view text) : text_(text) {}

  std::optional<std::string> Version() {
    std::optional<std::string> version;
    bool version_seen = false;
    Blanks();
    if (!Take('{')) return std::nullopt;
    Blanks();
    if (!Take('}')) {
      for (;;) {
        std::string key;
        Blanks();
        if (!String(&key)) return std::nullopt;
        Blanks();
        if (!Take(':')) return std::nullopt;
        Blanks();
        if (key == "version" && !version_seen) {
          version_seen = true;
          std::string value;
          if (Peek('"')) {
            if (!String(&value)) return std::nullopt;
            version = std::move(value);
          } else if (!SkipValue()) {
            return std::nullopt;
          }
        } else if (!SkipValue()) {
          return std::nullopt;
        }
        Blanks();
        if (Take('}')) break;
        if (!Take(',')) return std::nullopt;
      }
    }
    Blanks();
    if (at_ != text_.size()) return std::nullopt;
    return version;
  }

 private:
  bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++at_;
    return true;
  }
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == '"' || escaped == '\\' || escaped == '/') {
        out->push_back(escaped);
      } else {
        out->push_back('\\');
        out->push_back(escaped);
      }
    }
    return false;
  }
  // Any other value: a string, a nested object or array (brackets counted,
  // strings inside skipped), or a bare number or literal.
  bool SkipValue() {
    std::string ignored;
    if (Peek('"')) return String(&ignored);
    if (Peek('{') || Peek('[')) {
      size_t depth = 0;
      while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '"') {
          if (!String(&ignored)) return false;
          continue;
        }
        ++at_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return true;
      }
      return false;
    }
    const size_t start = at_;
    while (at_ < text_.size() && std::strchr(",}] \t\r\n{[\"", text_[at_]) == nullptr) ++at_;
    return at_ > start;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Walks the notes of the section: namesz, descsz, type, then the name and the
// description, each padded to four bytes.
std::optional<std::string> VersionFromNotes(std::string_view notes, bool big_endian) {
  const Fields fields(notes, big_endian);
  size_t at = 0;
  while (notes.size() - at >= 12) {
    const uint64_t name_size = fields.Get(at, 4);
    const uint64_t desc_size = fields.Get(at + 4, 4);
    const uint64_t type = fields.Get(at + 8, 4);
    at += 12;
    const uint64_t name_padded = (name_size + 3) & ~uint64_t{3};
    if (name_padded > notes.size() - at) return std::nullopt;
    std::string_view owner = notes.substr(at, static_cast<size_t>(name_size));
    at += static_cast<size_t>(name_padded);
    if (desc_size > notes.size() - at) return std::nullopt;
    std::string_view desc = notes.substr(at, static_cast<size_t>(desc_size));
    at += static_cast<size_t>(std::min<uint64_t>((desc_size + 3) & ~uint64_t{3}, notes.size() - at));

    while (!owner.empty() && owner.back() == '\0') owner.remove_suffix(1);
    if (owner != kNoteOwner || type != kNoteType) continue;
    // The description is zero-terminated JSON text.
    if (const size_t nul = desc.find('\0'); nul != std::string_view::npos) desc = desc.substr(0, nul);
    return JsonObject(desc).Version();
  }
  return std::nullopt;
}

std::optional<std::string> ReadVersionNote(const ByteSource& file) {
  const std::optional<std::string> ident = file.Read(0, 16);
  if (!ident || ident->compare(0, 4,
                               "\x7F"
                               "ELF") != 0)
    return std::nullopt;
  const char elf_class = (*ident)[4];
  const char data = (*ident)[5];
  if ((elf_class != 1 && elf_class != 2) || (data != 1 && data != 2)) return std::nullopt;
  const Layout& layout = elf_class == 1 ? kElf32 : kElf64;
  const bool big_endian = data == 2;

  const std::optional<std::string> header = file.Read(0, layout.header_size);
  if (!header) return std::nullopt;
  const Fields header_fields(*header, big_endian);
  const uint64_t shoff = header_fields.Get(layout.shoff, layout.word);
  const uint64_t shentsize = header_fields.Get(layout.shentsize, 2);
  uint64_t shnum = header_fields.Get(layout.shnum, 2);
  uint64_t shstrndx = header_fields.Get(layout.shstrndx, 2);
  if (shoff == 0 || shentsize < layout.section_size) return std::nullopt;

  // Files with very many sections keep the real count and string table
  // index in the first section header.
  if (shnum == 0 || shstrndx == kSectionIndexEscape) {
    const std::optional<std::string> first = file.Read(shoff, layout.section_size);
    if (!first) return std::nullopt;
    const Fields first_fields(*first, big_endian);
    if (shnum == 0) shnum = first_fields.Get(layout.sh_size, layout.word);
    if (shstrndx == kSectionIndexEscape) shstrndx = first_fields.Get(layout.sh_link, 4);
  }
  if (shstrndx >= shnum || shnum > UINT64_MAX / shentsize) return std::nullopt;
  const std::optional<std::string> table = file.Read(shoff, shnum * shentsize);
  if (!table) return std::nullopt;
  const Fields sections(*table, big_endian);
  const auto section_at = [&](uint64_t index) { return static_cast<size_t>(index * shentsize); };

  const size_t names_at = section_at(shstrndx);
  const std::optional<std::string> names = file.Read(sections.Get(names_at + layout.sh_offset, layout.word),
                                                     sections.Get(names_at + layout.sh_size, layout.word));
  if (!names) return std::nullopt;

  for (uint64_t index = 0; index < shnum; ++index) {
    const size_t at = section_at(index);
    if (sections.Get(at + layout.sh_type, 4) != kSectionNote) continue;
    const uint64_t name_offset = sections.Get(at, 4);
    if (name_offset >= names->size()) continue;
    const std::string_view name(names->c_str() + name_offset);  // the table ends in a NUL of std::string
    if (name != kNoteSection) continue;
    const std::optional<std::string> notes =
        file.Read(sections.Get(at + layout.sh_offset, layout.word), sections.Get(at + layout.sh_size, layout.word));
    if (!notes) return std::nullopt;
    return VersionFromNotes(*notes, big_endian);
  }
  return std::nullopt;
}

}  // namespace

std::string ReadFileVersion(Env& env, const std::string& path) {
  // Only the headers and the note are read, not the whole library.
  std::unique_ptr<ReadableFile> file;
  env.OpenForReading(path, &file);  // a file that does not open has no version
  return ReadVersionNote(FileSource(std::move(file))).value_or(std::string());
}

std::string ParseFileVersion(std::string_view file_bytes) {
  return ReadVersionNote(MemorySource(file_bytes)).value_or(std::string());
}

}  // namespace portaqx
