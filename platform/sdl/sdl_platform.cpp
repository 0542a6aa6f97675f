#include "platform/sdl/sdl_platform.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "platform/keyboard.h"

namespace kx410 {

namespace {

constexpr const char* kTitle = "KX-410 Console";
constexpr int kSampleRate = 44100;
constexpr int16_t kAmplitude = 4000;
// More sound than this waiting means tones are being asked for faster than
// they play; the oldest are dropped so the speaker does not lag the screen.
constexpr Uint32 kMaxQueuedBytes = kSampleRate * 2 * 4;

std::runtime_error SdlFailure(const std::string& what) {
  return std::runtime_error(what + ": " + SDL_GetError());
}

// The PC speaker: a square wave of the asked frequency and length, queued
// behind what is still playing.
class SquareWaveSpeaker : public Speaker {
 public:
  explicit SquareWaveSpeaker(SDL_AudioDeviceID device) : device_(device) {}
  void Tone(int hertz, int ticks) override {
    if (device_ == 0 || hertz <= 0 || ticks <= 0) return;
    const auto count = static_cast<size_t>(std::lround(ticks * kSampleRate / kClockStepsPerSecond));
    std::vector<int16_t> samples(count);
    const double halfPeriod = kSampleRate / (2.0 * hertz);
    for (size_t i = 0; i < count; ++i)
      samples[i] = (static_cast<int64_t>(static_cast<double>(i) / halfPeriod) % 2 == 0) ? kAmplitude
                                                                                          : -kAmplitude;
    if (SDL_GetQueuedAudioSize(device_) > kMaxQueuedBytes) SDL_ClearQueuedAudio(device_);
    SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(count * sizeof(int16_t)));
    queued_ += count;
  }
  uint64_t queued() const { return queued_; }

 private:
  SDL_AudioDeviceID device_;
  uint64_t queued_ = 0;
};

}  // namespace

struct SdlPlatform::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_AudioDeviceID audio = 0;
  bool audioSystem = false;
  int scale = 1;
  std::unique_ptr<SquareWaveSpeaker> speaker;
  std::vector<uint8_t> shown = std::vector<uint8_t>(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  bool mustPresent = true;  // the first frame, and after the window was exposed

  ~Impl() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (audio) SDL_CloseAudioDevice(audio);
    if (audioSystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL shuts it down whole, which also lets go of its
    // D-Bus connection.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  void Draw() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  }
};

SdlPlatform::SdlPlatform(Font font, const RealPlatformOptions& options, const WindowOptions& window)
    : RealPlatform(std::move(font), options) {
  // SDL would turn SIGINT and SIGTERM into a window close, which the
  // console answers with its quit question: a signal must end the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw SdlFailure("no video device");
  impl_ = std::make_unique<Impl>();
  Impl& m = *impl_;

  m.scale = window.scale;
  if (m.scale <= 0) {
    SDL_Rect desk{0, 0, kScreenWidth, kScreenHeight};
    if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
    m.scale = std::max(1, std::min(desk.w / kScreenWidth, desk.h / kScreenHeight));
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  m.window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kScreenWidth * m.scale, kScreenHeight * m.scale, SDL_WINDOW_RESIZABLE);
  if (!m.window) throw SdlFailure("cannot open the window");
  SDL_SetWindowMinimumSize(m.window, kScreenWidth / 2, kScreenHeight / 2);
  m.renderer = SDL_CreateRenderer(m.window, -1, 0);
  if (!m.renderer) throw SdlFailure("no renderer for the window");
  // Whole-number scaling keeps the 8 x 8 characters crisp; the rest of the
  // window is black border.
  SDL_RenderSetLogicalSize(m.renderer, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(m.renderer, SDL_TRUE);
  // SDL refuses palettized textures: the 16 colours are expanded on upload.
  m.texture = SDL_CreateTexture(m.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kScreenWidth, kScreenHeight);
  if (!m.texture) throw SdlFailure("no texture for the screen");
  SDL_StartTextInput();

  if (window.audio && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    m.audioSystem = true;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    SDL_AudioSpec have{};
    m.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m.audio) SDL_PauseAudioDevice(m.audio, 0);
  }
  // Without sound the speaker is silent; the console works all the same.
  m.speaker = std::make_unique<SquareWaveSpeaker>(m.audio);
}

SdlPlatform::~SdlPlatform() = default;

Speaker& SdlPlatform::speaker() { return *impl_->speaker; }

uint64_t SdlPlatform::queuedSamples() const { return impl_->speaker->queued(); }

int SdlPlatform::scale() const { return impl_->scale; }

void SdlPlatform::ReportFatal(const std::string& message) { std::cerr << "kx410: " << message << '\n'; }

void SdlPlatform::ShowNotice(const std::string& text) {
  SDL_SetWindowTitle(impl_->window, (std::string(kTitle) + " - " + text).c_str());
  RealPlatform::ShowNotice(text);
}

void SdlPlatform::Present() {
  Impl& m = *impl_;
  const std::vector<uint8_t>& pixels = display().Pixels();
  // The console redraws its readouts many times a second, mostly with what
  // was there already: only the rows that really changed are expanded and
  // uploaded, and an unchanged frame is not presented at all.
  int first = 0, last = kScreenHeight - 1;
  if (!m.mustPresent) {
    const auto row = [&](int y) {
      const size_t at = static_cast<size_t>(y) * kScreenWidth;
      return std::memcmp(pixels.data() + at, m.shown.data() + at, kScreenWidth) != 0;
    };
    while (first < kScreenHeight && !row(first)) ++first;
    if (first == kScreenHeight) return;
    while (last > first && !row(last)) --last;
  }
  m.mustPresent = false;
  const SDL_Rect band{0, first, kScreenWidth, last - first + 1};
  void* target = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(m.texture, &band, &target, &pitch) != 0) return;
  for (int y = first; y <= last; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target) + static_cast<ptrdiff_t>(y - first) * pitch);
    const uint8_t* src = pixels.data() + static_cast<size_t>(y) * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) out[x] = 0xFF000000u | kPalette[src[x] & 15];
  }
  SDL_UnlockTexture(m.texture);
  std::copy(pixels.begin() + static_cast<ptrdiff_t>(first) * kScreenWidth,
            pixels.begin() + static_cast<ptrdiff_t>(last + 1) * kScreenWidth,
            m.shown.begin() + static_cast<ptrdiff_t>(first) * kScreenWidth);
  m.Draw();
  SDL_RenderPresent(m.renderer);
}

std::vector<uint32_t> SdlPlatform::CaptureWindow(int& width, int& height) {
  Impl& m = *impl_;
  // The back buffer is undefined after a present, so the last uploaded
  // frame is drawn again and read before it is shown.
  m.Draw();
  SDL_Rect viewport{};
  SDL_RenderGetViewport(m.renderer, &viewport);
  float sx = 1, sy = 1;
  SDL_RenderGetScale(m.renderer, &sx, &sy);
  width = static_cast<int>(std::lround(viewport.w * sx));
  height = static_cast<int>(std::lround(viewport.h * sy));
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  if (SDL_RenderReadPixels(m.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(),
                           width * static_cast<int>(sizeof(uint32_t))) != 0)
    throw SdlFailure("cannot read the window back");
  SDL_RenderPresent(m.renderer);
  for (auto& p : out) p &= 0xFFFFFF;
  return out;
}

void SdlPlatform::PumpInput() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // Closing the window is the operator's ESC: the console asks first.
        keyQueue().Push(keys::kEsc);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED) {
          impl_->mustPresent = true;
          RequestRedraw();
        }
        break;
      case SDL_TEXTINPUT:
        for (const char* p = e.text.text; *p; ++p)
          if (*p >= 32 && *p <= 126) keyQueue().Push(std::string(1, *p));
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        // On the PC Shift, Ctrl and Alt give a function key other codes,
        // which no page of the console answers: Shift+F1 must not link.
        // The lock keys leave the key as it is.
        const bool modified = (e.key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT)) != 0;
        if (k >= SDLK_F1 && k <= SDLK_F12) {
          if (!modified) keyQueue().Push(keys::F(static_cast<int>(k - SDLK_F1) + 1));
        }
        else if (k == SDLK_ESCAPE) keyQueue().Push(keys::kEsc);
        else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) keyQueue().Push(keys::kEnter);
        else if (k == SDLK_BACKSPACE) keyQueue().Push(keys::kBackSpace);
        else if (k == SDLK_UP) keyQueue().Push(keys::kUp);
        else if (k == SDLK_DOWN) keyQueue().Push(keys::kDown);
        else if (k == SDLK_LEFT) keyQueue().Push(keys::kLeft);
        else if (k == SDLK_RIGHT) keyQueue().Push(keys::kRight);
        else if (k == SDLK_PRINTSCREEN && e.key.repeat == 0) TakeScreenshot();
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace kx410
