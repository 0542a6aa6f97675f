// Keeps the real back-end library non-empty on builds without SDL2 and ncurses.
namespace kx410 {
int RealBackendsMarker() { return 0; }
}  // namespace kx410
