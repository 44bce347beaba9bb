// SPDX-License-Identifier: MIT
#include "terminfo.h"

#include <dlfcn.h>
#include <unibilium.h>

#include <cstring>

namespace morv::platform::posix {
namespace {

// The library's functions, looked up once it is loaded.
struct Unibilium {
  decltype(&unibi_from_term) from_term = nullptr;
  decltype(&unibi_destroy) destroy = nullptr;
  decltype(&unibi_get_bool) get_bool = nullptr;
  decltype(&unibi_get_num) get_num = nullptr;
  decltype(&unibi_count_ext_str) count_ext_str = nullptr;
  decltype(&unibi_get_ext_str_name) ext_str_name = nullptr;
  decltype(&unibi_get_ext_str) ext_str = nullptr;

  bool Complete() const {
    return from_term && destroy && get_bool && get_num && count_ext_str && ext_str_name && ext_str;
  }
};

template <typename Function>
void Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

// Loaded here, when there is a screen to draw, so that a run without one
// never pays for it; it stays loaded for the rest of the run.
bool Load(Unibilium& u) {
  void* library = dlopen("libunibilium.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return false;
  Find(library, "unibi_from_term", u.from_term);
  Find(library, "unibi_destroy", u.destroy);
  Find(library, "unibi_get_bool", u.get_bool);
  Find(library, "unibi_get_num", u.get_num);
  Find(library, "unibi_count_ext_str", u.count_ext_str);
  Find(library, "unibi_get_ext_str_name", u.ext_str_name);
  Find(library, "unibi_get_ext_str", u.ext_str);
  return u.Complete();
}

// An extended string capability (tmux's and xterm's Se) by its name.
const char* ExtendedString(const Unibilium& u, const unibi_term* entry, const char* name) {
  for (size_t i = 0; i < u.count_ext_str(entry); ++i) {
    const char* found = u.ext_str_name(entry, i);
    if (found != nullptr && std::strcmp(found, name) == 0) return u.ext_str(entry, i);
  }
  return nullptr;
}

}  // namespace

TerminalFacts DescribeTerminal(const char* term) {
  TerminalFacts info;
  if (term == nullptr || *term == '\0') return info;
  Unibilium u;
  if (!Load(u)) return info;
  unibi_term* entry = u.from_term(term);
  if (entry == nullptr) return info;
  info.found = true;
  info.bce = u.get_bool(entry, unibi_back_color_erase);
  info.colours = u.get_num(entry, unibi_max_colors);
  if (const char* shape_reset = ExtendedString(u, entry, "Se")) info.shape_reset = shape_reset;
  u.destroy(entry);
  return info;
}

}  // namespace morv::platform::posix
