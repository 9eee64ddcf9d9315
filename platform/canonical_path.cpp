/*
 * Rebuilds three std::filesystem path operations on plain strings and POSIX calls. Elements splits
 * a path the way std::filesystem walks it, and Append joins one element back under the same
 * separator rule. LexicallyNormalPath folds those elements into a normal form by text alone.
 * WeaklyCanonicalPath uses stat on ever longer prefixes to find the longest existing one, resolves
 * that with realpath, appends the rest and normalizes. Exists has a third answer, unknown, for any
 * stat failure other than a missing entry, and an unknown answer makes WeaklyCanonicalPath return
 * empty.
 */
#include "platform/canonical_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace portaqx {

namespace {

// The elements of a path as std::filesystem walks it: "/" for a leading
// root, then each name; a trailing separator gives a last empty name.
std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> elements;
  size_t at = 0;
  // A run of leading separators counts as one root element: "//a" gives "/" and "a".
  if (!path.empty() && path[0] == '/') {
    elements.push_back(path.substr(0, 1));
    while (at < path.size() && path[at] == '/') ++at;
  }
  while (at < path.size()) {
    const size_t end = path.find('/', at);
    if (end == std::string_view::npos) {
      elements.push_back(path.substr(at));
      break;
    }
    elements.push_back(path.substr(at, end - at));
    at = end;
    while (at < path.size() && path[at] == '/') ++at;
    if (at == path.size()) elements.push_back(path.substr(at));  // trailing separator
  }
  return elements;
}

bool HasFilename(std::string_view path) { return !path.empty() && path.back() != '/'; }

std::string_view Filename(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name before the separator `path` ends in.
std::string_view NameBeforeSlash(const std::string& path) {
  return Filename(std::string_view(path).substr(0, path.size() - 1));
}

// path /= element, for an element that is a name (or empty) or the root.
void Append(std::string& path, std::string_view element) {
  if (element == "/") {
    path = "/";
    return;
  }
  // A separator is added only when path does not already end in one, so appending to "/" or "a/"
  // adds no second slash, and appending to an empty path adds none.
  if (HasFilename(path)) path += '/';
  path += element;
}

enum class Existence { kExists, kMissing, kUnknown };

Existence Exists(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return Existence::kExists;
  // ENOENT and ENOTDIR mean some element is absent or is not a folder; any other errno, such as
  // EACCES, leaves the answer open.
  return errno == ENOENT || errno == ENOTDIR ? Existence::kMissing : Existence::kUnknown;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  // When getcwd fails, the relative path comes back unchanged.
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string absolute = cwd;
  Append(absolute, path);
  return absolute;
}

std::string LexicallyNormalPath(const std::string& path) {
  // Nothing but separators is the root as written.
  if (path.find_first_not_of('/') == std::string::npos) return path;
  std::string normal;
  for (const std::string_view element : Elements(path)) {
    if (element == ".") {
      Append(normal, {});  // a separator at most
    } else if (element != "..") {
      Append(normal, element);
    } else if (HasFilename(normal)) {
      // "a/b" + ".." is "a/"; ".." + ".." stays.
      if (Filename(normal) != "..") {
        normal.erase(normal.size() - Filename(normal).size());
      } else {
        Append(normal, element);
      }
    } else if (normal.empty() || normal == "/") {
      if (normal.empty()) Append(normal, element);  // nothing above the root
    } else {
      // Ends in a separator: "x/a/" + ".." is "x/", "../" + ".." is "../..".
      const std::string_view before = NameBeforeSlash(normal);
      if (before != "..") {
        normal.erase(normal.size() - 1 - before.size());
      } else {
        Append(normal, element);
      }
    }
  }
  // The "." rule leaves a separator after "..", which is removed here: "../." becomes "../" in the
  // loop and ".." after this step.
  if (normal.size() > 1 && normal.back() == '/' && NameBeforeSlash(normal) == "..") {
    normal.pop_back();  // "../" is ".."
  }
  // Everything cancelled out, as in "a/..", which leaves "" in the loop and becomes ".".
  if (normal.empty()) normal = ".";
  return normal;
}

std::string WeaklyCanonicalPath(const std::string& path) {
  switch (Exists(path)) {
    // The whole path exists, so realpath resolves it at once; an empty string comes back if
    // realpath fails.
    case Existence::kExists: return RealPath(path);
    case Existence::kUnknown: return {};
    case Existence::kMissing: break;
  }
  const std::vector<std::string_view> elements = Elements(path);
  std::string existing;
  size_t next = 0;
  // Extends the prefix one element at a time and stops at the first missing one, with next left on
  // it.
  for (; next < elements.size(); ++next) {
    std::string longer = existing;
    Append(longer, elements[next]);
    const Existence there = Exists(longer);
    if (there == Existence::kUnknown) return {};
    if (there == Existence::kMissing) break;
    existing = std::move(longer);
  }
  // An empty prefix means even the first element is missing, as in "relative/missing"; the rest is
  // then only normalized as written.
  std::string result = existing.empty() ? existing : RealPath(existing);
  if (!existing.empty() && result.empty()) return {};
  // The rest goes on unchanged and is normalized afterwards, so ".." can cancel a missing name:
  // "missing/./a/.." ends as the resolved prefix plus "/missing/".
  for (; next < elements.size(); ++next) Append(result, elements[next]);
  return LexicallyNormalPath(result);
}

}  // namespace portaqx
