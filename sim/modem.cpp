/*
 * Routes each host byte by state_: to the command line being typed, to the logger when online, or
 * to abort a dial in progress. Nothing here waits. Dialling, the guard after "+++" and the dropped
 * line are stored as deadlines, which Advance acts on and NextEvent reports. Receive runs Advance
 * first, so a byte is judged by the state that holds once due deadlines have taken effect. A time
 * of -1 means not set.
 */
#include "sim/modem.h"

#include <cctype>

namespace kx410::sim {

Modem::Modem(Logger& logger, const ModemConfig& config) : logger_(logger), config_(config) {}

// The guard time before a first "+++" counts from here. The host's line settings are ignored,
// since Connect opens the logger's line at the logger's own rate.
void Modem::LineOpened(const LineSettings&, Micros now) { lastByte_ = now; }

// DTR is ignored (&D0): closing the port leaves a call up.
void Modem::LineClosed(Micros) {}

// In quiet mode only the text is dropped; callers change state regardless.
void Modem::Result(const std::string& word, std::vector<uint8_t>& out) {
  if (quiet_) return;
  std::string text;
  if (verbose_) {
    text = "\r\n" + word + "\r\n";
  } else {
    // CONNECT is matched by prefix because the rate follows it. ERROR falls through to "4".
    const char* code = word == "OK" ? "0" : word.rfind("CONNECT", 0) == 0 ? "1" : word == "NO CARRIER" ? "3" : "4";
    text = std::string(code) + "\r";
  }
  out.insert(out.end(), text.begin(), text.end());
}

void Modem::HangUp() {
  // Must come before state_ changes, or Connected() would be false and the logger would never hear
  // that its line closed.
  if (Connected()) logger_.LineClosed(lastByte_);
  state_ = State::Command;
  connectedAt_ = -1;
  escapeAt_ = -1;
  plusCount_ = 0;
}

void Modem::Connect(Micros now, std::vector<uint8_t>& out) {
  state_ = State::Online;
  connectedAt_ = now;
  // The remote modem talks to the logger at the logger's own rate.
  logger_.LineOpened(LoggerLineSettings(logger_.Baud()), now);
  Result("CONNECT " + std::to_string(config_.connectRate), out);
}

void Modem::DropLine(Micros now, std::vector<uint8_t>& out) {
  (void)now;
  if (!Connected()) return;
  HangUp();
  Result("NO CARRIER", out);
}

// Commands run from left to right and share one result. An unknown letter ends the line with
// ERROR, but settings changed before it stay changed.
void Modem::CommandLine(const std::string& raw, Micros now, std::vector<uint8_t>& out) {
  std::string up;
  for (char c : raw) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t p = up.find("AT");
  if (p != 0) return;  // not a command: modems stay quiet
  lines_.push_back(raw);
  p = 2;
  // With no digits this gives 0, so "ATE" turns echo off just as "ATE0" does.
  auto number = [&]() {
    int v = 0;
    while (p < up.size() && std::isdigit(static_cast<unsigned char>(up[p]))) v = v * 10 + (up[p++] - '0');
    return v;
  };
  while (p < up.size()) {
    const char c = up[p++];
    switch (c) {
      case ' ': break;
      case 'E': echo_ = number() != 0; break;
      case 'Q': quiet_ = number() != 0; break;
      case 'V': verbose_ = number() != 0; break;
      case 'X':
      case 'Y':
      case 'L':
      case 'M':
      case 'Z': number(); break;
      case '&':
      case '%':
      case '\\':
        if (p < up.size()) ++p;
        number();
        break;
      case 'S':
        // "S7=45" reads 7, skips the "=", reads 45 and keeps neither.
        number();
        if (p < up.size() && (up[p] == '=' || up[p] == '?')) ++p;
        number();
        break;
      case 'H':
        number();
        HangUp();
        break;
      case 'O':
        number();
        if (state_ == State::OnlineCommand) {
          state_ = State::Online;
          Result("CONNECT " + std::to_string(config_.connectRate), out);
        } else {
          Result("NO CARRIER", out);
        }
        return;
      case 'D': {
        method_ = 'T';
        if (p < up.size() && (up[p] == 'T' || up[p] == 'P')) method_ = up[p++];
        // The rest of the line is the number, taken from raw to keep its case; p fits both strings
        // because they have equal length.
        number_ = raw.substr(p);
        state_ = State::Dialling;
        dialDone_ = now + config_.dialTime;
        return;  // the result comes when the call is answered (or not)
      }
      default: Result("ERROR", out); return;
    }
  }
  Result("OK", out);
}

void Modem::Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) {
  Advance(now, out);
  const Micros gap = lastByte_ < 0 ? config_.guardTime : now - lastByte_;
  lastByte_ = now;
  switch (state_) {
    case State::Online: {
      // "+++" counts only after a guard time of silence, with each "+"
      // close behind the last; the guard after it is timed in Advance.
      if (byte == '+' && (plusCount_ == 0 ? gap >= config_.guardTime : gap < config_.guardTime) &&
          plusCount_ < 3) {
        // With a guard of 1 s, pluses at 5.0, 5.2 and 5.4 s set the escape for 6.4 s. Any byte
        // before then, even a fourth plus, cancels it.
        if (++plusCount_ == 3) escapeAt_ = now + config_.guardTime;
      } else {
        plusCount_ = 0;
        escapeAt_ = -1;
      }
      // The pluses reach the logger too; they are not held back.
      logger_.Receive(byte, now, out);
      return;
    }
    case State::Dialling:
      // Any key aborts the call.
      state_ = State::Command;
      dialDone_ = -1;
      Result("NO CARRIER", out);
      return;
    case State::Command:
    case State::OnlineCommand:
      if (echo_) out.push_back(byte);
      if (byte == 13) {
        const std::string line = line_;
        line_.clear();
        CommandLine(line, now, out);
      } else if (byte == 8) {
        // Characters past 64 are echoed but not stored.
        if (!line_.empty()) line_.pop_back();
      } else if (byte != 10 && line_.size() < 64) {
        line_ += static_cast<char>(byte);
      }
      return;
  }
}

void Modem::Advance(Micros now, std::vector<uint8_t>& out) {
  std::vector<uint8_t> fromLogger;
  logger_.Advance(now, fromLogger);
  // The logger's clock runs in every state, but what it sends while the modem is not online is
  // lost.
  if (state_ == State::Online) out.insert(out.end(), fromLogger.begin(), fromLogger.end());
  if (state_ == State::Dialling && dialDone_ >= 0 && now >= dialDone_) {
    dialDone_ = -1;
    switch (config_.outcome) {
      case DialOutcome::Connect: Connect(now, out); break;
      case DialOutcome::NoCarrier:
        state_ = State::Command;
        Result("NO CARRIER", out);
        break;
      // The state stays Dialling with no deadline until a key aborts it.
      case DialOutcome::NoAnswer: break;  // rings on and on
    }
  }
  if (state_ == State::Online && escapeAt_ >= 0 && now >= escapeAt_) {
    escapeAt_ = -1;
    plusCount_ = 0;
    state_ = State::OnlineCommand;
    Result("OK", out);
  }
  if (Connected() && config_.dropLineAfter > 0 && connectedAt_ >= 0 && now >= connectedAt_ + config_.dropLineAfter)
    DropLine(now, out);
}

Micros Modem::NextEvent(Micros now) const {
  Micros next = logger_.NextEvent(now);
  auto consider = [&](Micros t) {
    // Keeps the earliest time strictly after now; a negative next means nothing is scheduled yet.
    if (t > now && (next < 0 || t < next)) next = t;
  };
  if (state_ == State::Dialling && dialDone_ >= 0) consider(dialDone_);
  if (escapeAt_ >= 0) consider(escapeAt_);
  if (Connected() && config_.dropLineAfter > 0 && connectedAt_ >= 0)
    consider(connectedAt_ + config_.dropLineAfter);
  return next;
}

}  // namespace kx410::sim
