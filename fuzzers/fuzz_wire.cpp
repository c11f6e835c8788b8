// The wire parsers on arbitrary bytes, each checked against what it must yield.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Wire.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_wire: %s\n", what);
    std::abort();
  }
}

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// StrToInt against std::from_chars, which reads the same "-digits" form into an int.
void CheckStrToInt(std::string_view text) {
  int expected = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), expected);
  const bool valid = res.ec == std::errc() && res.ptr == text.data() + text.size();
  try {
    const int got = kv::StrToInt(text);
    Check(valid, "StrToInt accepted a text that is not a 32-bit decimal integer");
    Check(got == expected, "StrToInt gave another value");
  } catch (const kv::KvError& e) {
    Check(!valid, "StrToInt refused a 32-bit decimal integer");
    // what() is a C string: it ends at the first NUL of the text
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    Check(std::string_view(e.what()) == message.substr(0, message.find('\0')),
          "StrToInt's error text");
  }
}

void CheckFields(std::string_view payload) {
  const std::string_view whole = payload;
  std::string rebuilt;
  for (int guard = 0; guard <= static_cast<int>(whole.size()); ++guard) {
    const std::size_t before = payload.size();
    const std::string_view field = kv::TakeField(payload);
    Check(Within(field, whole) && Within(payload, whole), "TakeField left its input");
    Check(field.find('|') == std::string_view::npos, "a field holds a bar");
    if (payload.size() == before) {
      Check(field.empty() && payload.find('|') == std::string_view::npos,
            "TakeField kept a payload that has a bar");
      Check(rebuilt + std::string(payload) == whole,
            "fields and bars do not give the payload back");
      return;
    }
    CheckStrToInt(field);
    rebuilt.append(field).push_back('|');
  }
  Check(false, "TakeField does not come to an end");
}

void CheckEnvelope(std::string_view data) {
  const auto env = kv::ParseEnvelope(data);
  const bool shape = data.size() >= 6 && data[0] == '#' && data[2] == '/';
  Check(env.has_value() == shape, "ParseEnvelope's test of the first bytes");
  if (!env) return;
  for (std::string_view part : {env->nick, env->password, env->code, env->argument})
    Check(Within(part, data), "an envelope field lies outside the datagram");
  // The fields are what TakeField gives on the text after the prefix.
  std::string_view rest = data.substr(3);
  Check(kv::TakeField(rest) == env->nick, "nickname");
  Check(kv::TakeField(rest) == env->password, "password");
  Check(env->code == rest.substr(0, 3), "command code");
  Check(env->argument == (rest.size() > 4 ? rest.substr(4) : std::string_view{}), "argument");

  // What BuildEnvelope writes, ParseEnvelope reads back, as long as the texts hold no bar.
  if (env->nick.find('|') == std::string_view::npos &&
      env->password.find('|') == std::string_view::npos) {
    const std::string command = std::string(rest);
    const std::string built = kv::BuildEnvelope(env->nick, env->password, command);
    const auto again = kv::ParseEnvelope(built);
    Check(again && again->nick == env->nick && again->password == env->password &&
              again->code == env->code && again->argument == env->argument,
          "BuildEnvelope and ParseEnvelope disagree");
  }
}

void CheckMessage(std::string_view data) {
  const auto msg = kv::SplitMessage(data);
  Check(msg.has_value() == !data.empty(), "SplitMessage on an empty datagram");
  if (!msg) return;
  Check(msg->code == data.substr(0, 3), "message code");
  Check(msg->payload == (data.size() > 4 ? data.substr(4) : std::string_view{}), "payload");
  CheckFields(msg->payload);
  CheckStrToInt(msg->payload);  // "jog:" and "sng:" take the whole payload
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckEnvelope(bytes);
  CheckMessage(bytes);
  return 0;
}
