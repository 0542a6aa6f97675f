#include "platform/terminal/terminal_platform.h"

#include <array>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include "platform/keyboard.h"

namespace kx410 {

namespace {

constexpr int kCtrlP = 16;
constexpr int kEscDelayMs = 25;  // the default 1000 ms makes ESC a second late

// The PC's colour numbers count blue as bit 0 and red as bit 2; the
// terminal's standard colours the other way round.
int TerminalColour(int pc) { return (pc & 8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// The PC character set as wide characters, for text cells. Code page 850
// matches the font the screen is drawn with; characters without a
// counterpart show as '?'. A terminal whose locale has no UTF-8 shows only
// what its character set holds: the degree sign of the temperature readout
// becomes a plain "o" there (a cell has room for one character), anything
// else it lacks '?'. Reads the current locale.
std::array<wchar_t, 256> PcCharacters(bool utf8) {
  std::array<wchar_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = (i >= 32 && i < 127) ? static_cast<wchar_t>(i) : L'?';
  iconv_t cd = iconv_open("WCHAR_T", "CP850");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (int i = 128; i < 256; ++i) {
      char in = static_cast<char>(i);
      wchar_t out = 0;
      char* inp = &in;
      char* outp = reinterpret_cast<char*>(&out);
      size_t inLeft = 1, outLeft = sizeof out;
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 0) table[i] = out;
    }
    iconv_close(cd);
  }
  table[248] = L'\u00b0';
  if (utf8) return table;
  for (int i = 128; i < 256; ++i) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    if (std::wcrtomb(bytes, table[i], &state) == static_cast<size_t>(-1)) table[i] = i == 248 ? L'o' : L'?';
  }
  return table;
}

// What a terminal without UTF-8 is told once at start-up: what it shows in
// place of the block graphics and the degree sign, and the setting that
// would show the screen as intended (the user's own language in UTF-8 when
// that is installed, C.UTF-8 otherwise, under the variable that decides).
std::string LocaleAdvice() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string name = current != nullptr ? current : "C";
  const std::string language = name.substr(0, name.find_first_of(".@"));
  std::vector<std::string> candidates;
  if (!language.empty() && language != "C" && language != "POSIX") candidates.push_back(language + ".UTF-8");
  candidates.push_back("C.UTF-8");
  std::string chosen;
  for (const std::string& candidate : candidates) {
    if (locale_t l = newlocale(LC_CTYPE_MASK, candidate.c_str(), static_cast<locale_t>(nullptr))) {
      freelocale(l);
      chosen = candidate;
      break;
    }
  }
  const auto set = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
  };
  const char* variable = set("LC_ALL") ? "LC_ALL" : set("LC_CTYPE") ? "LC_CTYPE" : "LANG";
  // The setting first: a notice line shows only what fits in 80 columns.
  std::string text;
  if (chosen.empty()) {
    text += "a UTF-8 locale (none is installed) would show the screen as intended";
  } else {
    text += variable;
    text += '=';
    text += chosen;
    text += " shows the screen as intended";
  }
  text += ": this terminal's locale (";
  text += name;
  text += ", ";
  text += nl_langinfo(CODESET);
  text += ") has no UTF-8, so frames are drawn in its line-drawing characters and the degree sign as \"o\"";
  return text;
}

// Which neighbouring cells the line in a cell runs on into.
enum Reach : unsigned { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };

// The terminal's line-drawing character for a line that runs on into the
// neighbours `reach` names; nullptr for none. A line that ends in the
// cell continues the way it came.
const cchar_t* LineCharacter(unsigned reach) {
  switch (reach) {
    case kLeft:
    case kRight:
    case kLeft | kRight: return WACS_HLINE;
    case kUp:
    case kDown:
    case kUp | kDown: return WACS_VLINE;
    case kRight | kDown: return WACS_ULCORNER;
    case kLeft | kDown: return WACS_URCORNER;
    case kRight | kUp: return WACS_LLCORNER;
    case kLeft | kUp: return WACS_LRCORNER;
    case kLeft | kRight | kDown: return WACS_TTEE;
    case kLeft | kRight | kUp: return WACS_BTEE;
    case kUp | kDown | kRight: return WACS_LTEE;
    case kUp | kDown | kLeft: return WACS_RTEE;
    case kLeft | kRight | kUp | kDown: return WACS_PLUS;
    default: return nullptr;
  }
}

// A cell without text seen as a line drawing: the colour that fills most of
// it, the colour of the line drawn over that, and where the line runs on
// into the neighbouring cells. A cell with a filled area in it (two by two
// pixels of the line's colour) is no line drawing.
struct CellLines {
  int background = 0;
  int line = 0;
  unsigned reach = 0;
  bool area = false;
};

CellLines LinesOf(const Framebuffer& f, int r, int c) {
  const int x0 = c * 8, y0 = r * 8;
  std::array<int, 16> count{};
  for (int y = y0; y < y0 + 8; ++y)
    for (int x = x0; x < x0 + 8; ++x) ++count[f.Pixel(x, y) & 15];
  CellLines cell;
  for (int k = 1; k < 16; ++k)
    if (count[k] > count[cell.background]) cell.background = k;
  int most = 0;
  for (int k = 0; k < 16; ++k) {
    if (k != cell.background && count[k] > most) {
      cell.line = k;
      most = count[k];
    }
  }
  if (most == 0) return cell;
  const auto ink = [&](int x, int y) { return (f.Pixel(x, y) & 15) == cell.line; };
  for (int y = y0; y < y0 + 7 && !cell.area; ++y)
    for (int x = x0; x < x0 + 7 && !cell.area; ++x)
      cell.area = ink(x, y) && ink(x + 1, y) && ink(x, y + 1) && ink(x + 1, y + 1);
  for (int k = 0; k < 8; ++k) {
    if (c > 0 && ink(x0, y0 + k) && ink(x0 - 1, y0 + k)) cell.reach |= kLeft;
    if (c + 1 < kTextColumns && ink(x0 + 7, y0 + k) && ink(x0 + 8, y0 + k)) cell.reach |= kRight;
    if (r > 0 && ink(x0 + k, y0) && ink(x0 + k, y0 - 1)) cell.reach |= kUp;
    if (r + 1 < kTextRows && ink(x0 + k, y0 + 7) && ink(x0 + k, y0 + 8)) cell.reach |= kDown;
  }
  return cell;
}

// The colour that stands for a block of pixels: the most frequent colour
// other than 0, so that one-pixel lines survive; 0 when the block is empty.
int Dominant(const Framebuffer& f, int x0, int y0, int w, int h) {
  std::array<int, 16> count{};
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) ++count[f.Pixel(x, y) & 15];
  int best = 0, most = 0;
  for (int c = 1; c < 16; ++c) {
    if (count[c] > most) {
      best = c;
      most = count[c];
    }
  }
  return best;
}

// The terminal's own sequences that end a full-screen program, as endwin
// sends them: plain attributes, the cursor shown, the keypad's ordinary
// mode, the normal screen instead of the alternate one. Delays a terminal
// description may ask for ("$<5>") are left out: nothing is waited for.
std::string LeaveFullScreenText() {
  std::string text;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) continue;
    for (const char* p = cap; *p != 0; ++p) {
      if (p[0] == '$' && p[1] == '<') {
        const char* end = std::strchr(p, '>');
        if (end != nullptr) {
          p = end;
          continue;
        }
      }
      text += *p;
    }
  }
  return text;
}

}  // namespace

struct TerminalPlatform::Impl {
  SCREEN* screen = nullptr;
  bool utf8 = false;
  int colours = 8;
  std::array<wchar_t, 256> pcChars{};
  std::map<int, int> pairs;  // fg * 16 + bg -> pair number
  std::vector<uint8_t> shownPixels;
  std::vector<TextCell> shownCells;
  uint64_t shownGeneration = 0;  // the framebuffer's generation last shown
  bool tooSmall = false;
  bool wholeScreen = true;
  std::deque<std::string> held;   // keys typed while the screen could not be shown
  bool quitQuestion = false;      // the console is asking whether to quit
  std::vector<std::string> kept;  // fatal reports and advice, printed at the end
  std::string lastNotice;
  SilentSpeaker silent;
  int crashSlot = -1;  // the terminal's own settings, for a crash to put back

  class Bell : public Speaker {
   public:
    void Tone(int hertz, int ticks) override {
      if (hertz > 0 && ticks > 0) beep();
    }
  } bell;

  int Pair(int fg, int bg) {
    const int key = fg * 16 + bg;
    if (auto it = pairs.find(key); it != pairs.end()) return it->second;
    const int number = static_cast<int>(pairs.size()) + 1;
    if (number >= COLOR_PAIRS) return 0;
    const int tf = TerminalColour(fg), tb = TerminalColour(bg);
    if (colours >= 16) init_extended_pair(number, tf, tb);
    else init_extended_pair(number, tf & 7, tb & 7);
    pairs[key] = number;
    return number;
  }

  void Put(int row, int column, wchar_t ch, int fg, int bg) {
    wchar_t text[2] = {ch, 0};
    int pair = Pair(fg, bg);
    attr_t attrs = A_NORMAL;
    // Eight-colour terminals show the bright half of the palette in bold.
    if (colours < 16 && (fg & 8)) attrs |= A_BOLD;
    cchar_t cc{};
    setcchar(&cc, text, attrs, 0, &pair);
    mvadd_wch(row, column, &cc);
  }

  // A character of the terminal's own line-drawing set (its alternate
  // character set, which needs no UTF-8) in the given colours.
  void PutLine(int row, int column, const cchar_t* glyph, int fg, int bg) {
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t glyphAttrs = A_NORMAL;
    short glyphPair = 0;
    getcchar(glyph, text, &glyphAttrs, &glyphPair, nullptr);
    attr_t attrs = glyphAttrs & A_ALTCHARSET;
    if (colours < 16 && (fg & 8)) attrs |= A_BOLD;
    int pair = Pair(fg, bg);
    cchar_t cc{};
    setcchar(&cc, text, attrs, 0, &pair);
    mvadd_wch(row, column, &cc);
  }

  void DrawCell(const Framebuffer& f, int r, int c) {
    const TextCell& cell = f.Cell(r + 1, c + 1);
    if (cell.character != 0) {
      Put(r, c, pcChars[cell.character], cell.colour & 15, 0);
      return;
    }
    // Without UTF-8 there are no half blocks: the frames' lines become the
    // terminal's line-drawing characters; areas show in their colour.
    if (!utf8) {
      const CellLines lines = LinesOf(f, r, c);
      if (!lines.area) {
        if (const cchar_t* glyph = LineCharacter(lines.reach)) {
          PutLine(r, c, glyph, lines.line, lines.background);
          return;
        }
      }
    }
    const int top = Dominant(f, c * 8, r * 8, 8, 4);
    const int bottom = Dominant(f, c * 8, r * 8 + 4, 8, 4);
    if (top == bottom) Put(r, c, L' ', 0, top);
    else if (utf8) Put(r, c, L'\u2580', top, bottom);
    else Put(r, c, L' ', 0, top != 0 ? top : bottom);
  }

  void DrawTooSmall() {
    erase();
    const std::string lines[] = {"The KX-410 console needs a terminal of 80 columns by 60 lines.",
                                 "This one has " + std::to_string(COLS) + " by " + std::to_string(LINES) + ".",
                                 "Enlarge the window or choose a smaller font; ESC then Y quits."};
    int y = LINES / 2 - 1;
    for (const auto& l : lines) {
      const int x = COLS > static_cast<int>(l.size()) ? (COLS - static_cast<int>(l.size())) / 2 : 0;
      mvaddnstr(y++, x, l.c_str(), COLS);
    }
    refresh();
  }

  // The line below the grid, when the terminal has one, carries notices.
  void DrawNoticeLine() {
    if (LINES <= kTextRows) return;
    move(kTextRows, 0);
    clrtoeol();
    if (!lastNotice.empty()) mvaddnstr(kTextRows, 0, lastNotice.c_str(), COLS);
  }
};

TerminalPlatform::TerminalPlatform(Font font, const RealPlatformOptions& options)
    : RealPlatform(std::move(font), options), impl_(std::make_unique<Impl>()) {
  std::setlocale(LC_ALL, "");
  impl_->utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  impl_->pcChars = PcCharacters(impl_->utf8);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("the terminal display needs a terminal on standard input and output");
  // Said once, before the screen is taken over: the line stays on the
  // terminal's own screen, seen again after quitting, and a terminal with a
  // line to spare below the grid shows it there meanwhile.
  if (!impl_->utf8) {
    impl_->lastNotice = LocaleAdvice();
    std::cerr << "kx410: " << impl_->lastNotice << std::endl;
  }
  termios original{};
  const bool haveOriginal = tcgetattr(STDIN_FILENO, &original) == 0;
  impl_->screen = newterm(nullptr, stdout, stdin);
  if (impl_->screen == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")");
  }
  set_term(impl_->screen);
  // A crash cannot call endwin: it gets what endwin would send, ready made,
  // with the terminal's modes.
  if (haveOriginal)
    impl_->crashSlot = RememberForCrash(STDIN_FILENO, original, false, STDOUT_FILENO, LeaveFullScreenText());
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscDelayMs);
  curs_set(0);
  if (has_colors()) {
    start_color();
    impl_->colours = COLORS >= 16 ? 16 : 8;
  }
  impl_->shownPixels.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0xFF);
  impl_->shownCells.assign(static_cast<size_t>(kTextRows) * kTextColumns, TextCell{0xFF, 0xFF});
}

TerminalPlatform::~TerminalPlatform() {
  if (impl_->screen != nullptr) {
    endwin();
    delscreen(impl_->screen);
  }
  ForgetForCrash(impl_->crashSlot);
  for (const auto& line : impl_->kept) std::cerr << "kx410: " << line << '\n';
}

Speaker& TerminalPlatform::speaker() {
  if (impl_->screen == nullptr) return impl_->silent;
  return impl_->bell;
}

void TerminalPlatform::ReportFatal(const std::string& message) { impl_->kept.push_back(message); }

void TerminalPlatform::QuitQuestionOpen(bool open) { impl_->quitQuestion = open; }

void TerminalPlatform::ShowNotice(const std::string& text) {
  impl_->lastNotice = text;
  if (LINES <= kTextRows) impl_->kept.push_back(text);
  RequestRedraw();
}

void TerminalPlatform::Diagnostic(const std::string& text) {
  impl_->kept.push_back(text);
  impl_->lastNotice = text;
  RequestRedraw();
}

void TerminalPlatform::Present() {
  Impl& m = *impl_;
  if (LINES < kTextRows || COLS < kTextColumns) {
    if (!m.tooSmall) m.DrawTooSmall();
    m.tooSmall = true;
    return;
  }
  const bool everyRow = m.tooSmall || m.wholeScreen;
  if (everyRow) {
    erase();
    m.tooSmall = false;
    m.wholeScreen = false;
    std::fill(m.shownPixels.begin(), m.shownPixels.end(), 0xFF);
    std::fill(m.shownCells.begin(), m.shownCells.end(), TextCell{0xFF, 0xFF});
  }
  // Only the cells whose pixels or text changed are written again: the live
  // level moves a few cells many times a second, the rest stays still. A
  // row is looked at cell by cell only when something in it changed.
  const Framebuffer& f = display();
  const uint8_t* pixels = f.Pixels().data();
  const auto cellAt = [](int r, int c) { return static_cast<size_t>(r) * kTextColumns + static_cast<size_t>(c); };
  for (int r = 0; r < kTextRows; ++r) {
    // A row the framebuffer has not touched since the last showing is as
    // it was shown.
    if (!everyRow && f.RowChanged(r + 1) <= m.shownGeneration) continue;
    const size_t first = static_cast<size_t>(r) * 8 * kScreenWidth;
    const size_t count = static_cast<size_t>(8) * kScreenWidth;
    bool changed = std::memcmp(pixels + first, m.shownPixels.data() + first, count) != 0;
    for (int c = 0; c < kTextColumns && !changed; ++c) {
      const TextCell& now = f.Cell(r + 1, c + 1);
      const TextCell& was = m.shownCells[cellAt(r, c)];
      changed = now.character != was.character || now.colour != was.colour;
    }
    if (!changed) continue;
    for (int c = 0; c < kTextColumns; ++c) {
      const TextCell& now = f.Cell(r + 1, c + 1);
      TextCell& was = m.shownCells[cellAt(r, c)];
      bool cellChanged = now.character != was.character || now.colour != was.colour;
      for (int y = 0; y < 8; ++y) {
        const size_t at = first + static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(c) * 8;
        if (std::memcmp(pixels + at, m.shownPixels.data() + at, 8) != 0) {
          cellChanged = true;
          std::memcpy(m.shownPixels.data() + at, pixels + at, 8);
        }
      }
      if (!cellChanged) continue;
      was = now;
      m.DrawCell(f, r, c);
    }
  }
  m.shownGeneration = f.Generation();
  m.DrawNoticeLine();
  refresh();
}

void TerminalPlatform::PumpInput() {
  if (impl_->screen == nullptr) return;
  Impl& m = *impl_;
  // While the screen cannot be shown no key may act unseen: keys wait until
  // the terminal is large enough, except what the too-small message offers,
  // ESC and the answer to the quit question it leads to.
  const auto fits = [] { return LINES >= kTextRows && COLS >= kTextColumns; };
  const auto release = [&] {
    while (!m.held.empty()) {
      keyQueue().Push(std::move(m.held.front()));
      m.held.pop_front();
    }
  };
  const auto deliver = [&](std::string key) {
    if (fits()) {
      release();
      keyQueue().Push(std::move(key));
      return;
    }
    const bool quitAnswer = (key == "Y" || key == "y" || key == "N" || key == "n") && m.quitQuestion;
    if (key == keys::kEsc || quitAnswer) keyQueue().Push(std::move(key));
    else m.held.push_back(std::move(key));
  };
  for (;;) {
    const int ch = getch();
    if (ch == ERR) break;
    if (ch >= KEY_F(1) && ch <= KEY_F(12)) {
      const int n = ch - KEY_F(0);
      if (n == 10) TakeScreenshot();
      else deliver(keys::F(n));
      continue;
    }
    switch (ch) {
      case KEY_RESIZE:
        m.wholeScreen = true;
        m.tooSmall = false;
        RequestRedraw();
        continue;
      case kCtrlP: TakeScreenshot(); continue;
      case 27: deliver(keys::kEsc); continue;
      case '\r':
      case '\n':
      case KEY_ENTER: deliver(keys::kEnter); continue;
      case KEY_BACKSPACE:
      case 127:
      case 8: deliver(keys::kBackSpace); continue;
      case KEY_UP: deliver(keys::kUp); continue;
      case KEY_DOWN: deliver(keys::kDown); continue;
      case KEY_LEFT: deliver(keys::kLeft); continue;
      case KEY_RIGHT: deliver(keys::kRight); continue;
      default:
        // Shift+F1 and the like arrive as F13 and up; they are no keys of
        // the console, nor are other control codes or non-ASCII bytes.
        if (ch >= 32 && ch <= 126) deliver(std::string(1, static_cast<char>(ch)));
        continue;
    }
  }
  if (fits()) release();
}

void TerminalPlatform::AddInputFds(std::vector<pollfd>& fds) { fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0}); }

}  // namespace kx410
