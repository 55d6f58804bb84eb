// Stack traces from the C library's backtrace. Shared objects name their
// exported functions through dladdr; the program's own functions are not
// exported, so they are looked up in its symbol table (when it was not
// stripped), read only when a report is built.
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "internal/telemetry/sentry.hpp"

namespace velmora::telemetry::sentry {

namespace {

struct Symbol {
  std::uintptr_t start;
  std::uintptr_t size;
  std::string name;
};

// Readers binary-search sorted, so it has to stay in ascending order of start.
struct ProgramSymbols {
  bool relative = true;  // addresses relative to the load base (PIE)
  std::vector<Symbol> sorted;
};

// Any failure, from opening the file to a malformed header, just leaves the list empty, and
// lookups then find no name.
void readSymbols(ProgramSymbols& out) {
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(ElfW(Ehdr)))) {
    close(fd);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) return;
  const auto* base = static_cast<const unsigned char*>(map);
  // Written with a subtraction because off + len could wrap around on corrupt values. With size
  // 100 and off 90, a len of 20 fails since only 10 bytes remain.
  auto inside = [&](std::size_t off, std::size_t len) { return off <= size && len <= size - off; };

  ElfW(Ehdr) eh;
  std::memcpy(&eh, base, sizeof eh);
  const bool ok = std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_shentsize == sizeof(ElfW(Shdr)) &&
                  inside(eh.e_shoff, static_cast<std::size_t>(eh.e_shnum) * sizeof(ElfW(Shdr)));
  if (ok) {
    out.relative = eh.e_type == ET_DYN;
    std::vector<ElfW(Shdr)> sections(eh.e_shnum);
    std::memcpy(sections.data(), base + eh.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
    for (const auto& sh : sections) {
      // sh_link is the index of the string table holding this table's names, so it is checked
      // before it is used as an index.
      if (sh.sh_type != SHT_SYMTAB || sh.sh_entsize != sizeof(ElfW(Sym)) || sh.sh_link >= sections.size()) continue;
      const auto& strs = sections[sh.sh_link];
      if (!inside(sh.sh_offset, sh.sh_size) || !inside(strs.sh_offset, strs.sh_size)) continue;
      const char* names = reinterpret_cast<const char*>(base + strs.sh_offset);
      for (std::size_t i = 0; i < sh.sh_size / sizeof(ElfW(Sym)); ++i) {
        ElfW(Sym) sym;
        std::memcpy(&sym, base + sh.sh_offset + i * sizeof sym, sizeof sym);
        // A zero value marks a function that is only referenced here and defined elsewhere, which
        // has no address to match.
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strs.sh_size) continue;
        const char* n = names + sym.st_name;
        const std::size_t len = strnlen(n, strs.sh_size - sym.st_name);
        // The name is copied, so symbols outlive the munmap below.
        out.sorted.push_back({sym.st_value, sym.st_size, std::string(n, len)});
      }
    }
    std::sort(out.sorted.begin(), out.sorted.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }
  munmap(map, size);
}

// The file is read once, on the first lookup; concurrent callers wait in call_once, and afterwards
// the list is only read.
const ProgramSymbols& programSymbols() {
  static ProgramSymbols syms;
  static std::once_flag once;
  std::call_once(once, [] { readSymbols(syms); });
  return syms;
}

std::string programFunction(std::uintptr_t addr, std::uintptr_t loadBase) {
  const ProgramSymbols& syms = programSymbols();
  // In a position-independent program symbol values count from the load base: address
  // 0x555000001234 with base 0x555000000000 gives key 0x1234.
  const std::uintptr_t key = syms.relative ? addr - loadBase : addr;
  // Finds the first symbol starting after key, so the candidate is the one before it. With starts
  // 0x1000 and 0x2000, key 0x1234 picks 0x1000.
  auto it = std::upper_bound(syms.sorted.begin(), syms.sorted.end(), key,
                             [](std::uintptr_t a, const Symbol& s) { return a < s.start; });
  if (it == syms.sorted.begin()) return "";
  --it;
  // Rejects addresses in a gap behind the candidate. A symbol of size 0 counts as one byte, so it
  // matches its start address only.
  if (key >= it->start + std::max<std::uintptr_t>(it->size, 1)) return "";
  return Demangle(it->name.c_str());
}

std::string baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A demangled function name without the return type that function
// templates are demangled with ("void ns::f<T>(T&&)" -> "ns::f<T>(T&&)").
std::string_view withoutReturnType(std::string_view fn) {
  constexpr std::string_view kAnonymous = "(anonymous namespace)";
  int depth = 0;
  for (std::size_t i = 0; i < fn.size(); ++i) {
    const char c = fn[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // A '>' without an open '<', as in "operator->", must not take the depth below zero.
      if (depth > 0) --depth;
    } else if (depth == 0 && c == '(') {
      // Stopping here keeps spaces between parameters, as in "f(unsigned int)", from being taken
      // for the end of a return type.
      if (!fn.substr(i).starts_with(kAnonymous)) break;  // the parameter list
      i += kAnonymous.size() - 1;
    } else if (depth == 0 && c == ' ') {
      return fn.substr(i + 1);
    }
  }
  return fn;
}

// The prefix covers nested namespaces too. Reporting code moved out of this namespace would start
// to show up in reports.
bool reporterFrame(const Frame& f) { return withoutReturnType(f.function).starts_with("velmora::telemetry::"); }

}  // namespace

Stacktrace CurrentStacktrace() {
  // Stacks deeper than 128 frames lose their outermost ones, since backtrace fills the array from
  // the innermost.
  void* addrs[128];
  const int n = backtrace(addrs, static_cast<int>(std::size(addrs)));

  Dl_info self{};
  // Finds the object containing this function; frames from the same object count as in-app.
  dladdr(reinterpret_cast<void*>(&CurrentStacktrace), &self);

  Stacktrace innermostFirst;
  for (int i = 0; i < n; ++i) {
    const auto addr = reinterpret_cast<std::uintptr_t>(addrs[i]);
    // Return addresses point after the call; the call itself is one byte back.
    const std::uintptr_t at = i == 0 ? addr : addr - 1;
    Frame f;
    f.instructionAddr = addr;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(at), &info) != 0 && info.dli_fname) {
      f.absPath = info.dli_fname;
      f.module = baseName(f.absPath);
      f.filename = f.module;
      f.inApp = info.dli_fbase == self.dli_fbase;
      if (info.dli_sname) {
        f.function = Demangle(info.dli_sname);
      } else if (f.inApp) {
        f.function = programFunction(at, reinterpret_cast<std::uintptr_t>(info.dli_fbase));
      }
    }
    innermostFirst.push_back(std::move(f));
  }

  // The reporting code's own frames (and any library frame below them, such
  // as a sanitizer's backtrace) say nothing about the failure.
  std::size_t skip = 0;
  // Library frames do not move skip by themselves; they are dropped only when a reporting frame
  // follows. For library, reporter, reporter, application the scan ends with skip at 3.
  for (std::size_t i = 0; i < innermostFirst.size(); ++i) {
    const Frame& f = innermostFirst[i];
    if (reporterFrame(f)) {
      skip = i + 1;
    } else if (f.inApp) {
      break;
    }
  }
  // Reversing puts the oldest frame first, and shortening the end of the range removes the
  // innermost skip frames: with skip 1, [r, a, b] becomes [b, a].
  return Stacktrace(innermostFirst.rbegin(), innermostFirst.rend() - static_cast<std::ptrdiff_t>(skip));
}

}  // namespace velmora::telemetry::sentry
