// The Telnet and COM-PORT decoding of what a serial device server sends.
// The first byte chooses how the reads cut the stream and what the rest
// is: even, the rest is data, framed as a server frames it, which must come
// back byte for byte with no command seen; odd, the rest is any stream at
// all, fed to the COM-PORT client, which must never give more data than
// came, never answer more than a refusal per negotiation, and stay failed
// once it has failed.

#include <vector>

#include "fuzz_support.h"
#include "platform/telnet.h"

using namespace kx410;
using namespace kx410::telnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes = fuzz::Bytes(data, size);
  if (bytes.empty()) return 0;
  const uint8_t mode = bytes[0];
  const auto rest = bytes.subspan(1);
  const size_t chunk = 1 + mode / 4 % 37;
  const bool textMode = mode / 2 % 2 == 1;

  if (mode % 2 == 0) {
    std::vector<uint8_t> framed;
    AppendData(rest, framed, textMode);
    Decoder decoder;
    std::vector<uint8_t> got;
    std::vector<Event> events;
    for (size_t at = 0; at < framed.size(); at += chunk)
      decoder.Feed(std::span<const uint8_t>(framed).subspan(at, std::min(chunk, framed.size() - at)), got, events,
                   textMode);
    FUZZ_CHECK(events.empty());
    FUZZ_CHECK(got == std::vector<uint8_t>(rest.begin(), rest.end()));
    return 0;
  }

  ComPortClient client(LoggerLineSettings(textMode ? 1200 : 19200), 0);
  client.Output().clear();
  Micros now = 0;
  bool failed = false;
  for (size_t at = 0; at < rest.size(); at += chunk) {
    const auto piece = rest.subspan(at, std::min(chunk, rest.size() - at));
    std::vector<uint8_t> got;
    client.Receive(piece, now, got);
    FUZZ_CHECK(got.size() <= piece.size());
    // A refusal (3 bytes) per negotiation of 3 bytes, or the next command
    // of the line's setting (at most 12 bytes) per answer of at least 6.
    FUZZ_CHECK(client.Output().size() <= 2 * piece.size() + 16);
    client.Output().clear();
    now += 700000;
    client.Check(now);
    if (failed) FUZZ_CHECK(!client.Failure().empty() && got.empty());
    failed = !client.Failure().empty();
    if (client.Ready()) FUZZ_CHECK(client.Deadline() == -1);
  }
  return 0;
}
