// SPDX-License-Identifier: MIT
#include "terminfo.h"

#include <dlfcn.h>
#include <unibilium.h>

#include <cstring>
#include <string>

namespace morv::os::posix {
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
  decltype(&unibi_get_str) get_str = nullptr;
  decltype(&unibi_short_name_str) short_name = nullptr;

  bool Complete() const {
    return from_term && destroy && get_bool && get_num && count_ext_str && ext_str_name &&
           ext_str && get_str && short_name;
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
  Find(library, "unibi_get_str", u.get_str);
  Find(library, "unibi_short_name_str", u.short_name);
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

// A key capability's string that a key sends: a sequence, not a byte that
// typing gives too (kbs's DEL).
bool IsKeySequence(const char* name, const char* value) {
  return name != nullptr && name[0] == 'k' && value != nullptr && value[0] == '\x1b' &&
         value[1] != '\0';
}

void ReadKeyStrings(const Unibilium& u, const unibi_term* entry, TerminalFacts& info) {
  for (int i = unibi_string_begin_ + 1; i < unibi_string_end_; ++i) {
    const auto cap = static_cast<unibi_string>(i);
    const char* name = u.short_name(cap);
    const char* value = u.get_str(entry, cap);
    if (IsKeySequence(name, value)) info.key_strings.emplace_back(name, value);
  }
  // Extended ones too: xterm's Ctrl keys (kEND5, kLFT5, ...).
  for (size_t i = 0; i < u.count_ext_str(entry); ++i) {
    const char* name = u.ext_str_name(entry, i);
    const char* value = u.ext_str(entry, i);
    if (IsKeySequence(name, value)) info.key_strings.emplace_back(name, value);
  }
}

std::string StringOrEmpty(const char* value) { return value != nullptr ? value : ""; }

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
  info.shape_reset = StringOrEmpty(ExtendedString(u, entry, "Se"));
  info.keypad_on = StringOrEmpty(u.get_str(entry, unibi_keypad_xmit));
  info.keypad_off = StringOrEmpty(u.get_str(entry, unibi_keypad_local));
  ReadKeyStrings(u, entry, info);
  u.destroy(entry);
  return info;
}

}  // namespace morv::os::posix
