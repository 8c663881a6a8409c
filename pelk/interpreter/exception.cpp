// The interpreter's error type and the mapping of item escape bytes back to characters.
#include "pelk/interpreter/pelk.h"

#include <cstring>

namespace {
void copy_text(Ravo<char> &target, const char *text) {
  if (!text) {
    target.assign();
    return;
  }
  target.assign(text, (std::uint32_t)std::strlen(text) + 1, 1, 1, 1);
}
} // namespace

pelk_exception::pelk_exception(const char *command_name, const char *message_text) {
  copy_text(command, command_name);
  copy_text(message, message_text);
}

// A field that is a shared view stays a view of the same buffer; others get their own copy.
pelk_exception::pelk_exception(const pelk_exception &other) : command(other.command), message(other.message) {}

pelk_exception::pelk_exception(pelk_exception &&other) noexcept
    : command(std::move(other.command)), message(std::move(other.message)) {}

pelk_exception &pelk_exception::operator=(const pelk_exception &other) {
  if (this != &other) {
    command.assign(other.command);
    message.assign(other.message);
  }
  return *this;
}

pelk_exception &pelk_exception::operator=(pelk_exception &&other) noexcept {
  if (this != &other) {
    command.assign();
    message.assign();
    other.command.transfer_to(command);
    other.message.transfer_to(message);
  }
  return *this;
}

char *restore_escaped_characters(char *text) {
  if (!text) return text;
  for (char *p = text; *p; ++p) switch (*p) {
    case pelk_escape::dollar: *p = '$'; break;
    case pelk_escape::open_brace: *p = '{'; break;
    case pelk_escape::close_brace: *p = '}'; break;
    case pelk_escape::comma: *p = ','; break;
    case pelk_escape::double_quote: *p = '"'; break;
    case pelk_escape::at_sign: *p = '@'; break;
    default: break;
    }
  return text;
}
