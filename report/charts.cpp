/*
 * Renders two charts as SVG text with cairo: interval levels over a period, and daily levels with
 * their limits. Both follow one path: find the lowest and highest value, derive a level axis from
 * them, draw the frame on a fresh Canvas, add date labels, lines and legend, and return the
 * finished text. Later drawing lies over earlier drawing, so the order of the calls decides what
 * stays visible. The cairo context carries colour, line width, dash and clip from one step to the
 * next, so a step sets what it needs and undoes what would disturb the following ones.
 */
#include "report/charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cairo-svg.h>
#include <cairo.h>

namespace kx410::report {

namespace {

// The margins leave a plot area of 888 by 248, from (56, 28) to (944, 276).
constexpr double kWidth = 960, kHeight = 320;
constexpr double kLeft = 56, kRight = 16, kTop = 28, kBottom = 44;

struct Colour {
  double r, g, b;
};
constexpr Colour kLeqColour{0.10, 0.30, 0.70}, kL90Colour{0.35, 0.65, 0.35};
constexpr Colour kDayColour{0.85, 0.55, 0.05}, kEveningColour{0.70, 0.20, 0.55}, kNightColour{0.15, 0.25, 0.60},
    kLdenColour{0.80, 0.10, 0.10};

// Cairo's write callback; closure is the canvas's string. The data has no terminating zero, so the
// length must be passed on.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// One SVG document: the surface writes into `svg` as it is drawn and
// finishes when the canvas goes.
class Canvas {
 public:
  Canvas() {
    surface_ = cairo_svg_surface_create_for_stream(Append, &svg_, kWidth, kHeight);
    cr_ = cairo_create(surface_);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 11);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  // Destroying a surface that is not finished still writes through Append. That works because svg_
  // is destroyed only after this body has run.
  ~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }
  // The surface holds the address of svg_, so a copied canvas would leave cairo writing into the
  // wrong object.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  cairo_t* cr() { return cr_; }
  // The end of the document is written when the surface is finished, so the string may be moved
  // out only after that. The pointers are set to null to keep the destructor from releasing them
  // again; nothing can be drawn on the canvas afterwards.
  std::string Finish() {
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return std::move(svg_);
  }

 private:
  std::string svg_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// y is the baseline. align is the share of the text's width that lies left of x: 0 starts at x,
// 0.5 centres on it, 1 ends there. A text 40 wide with 0.5 starts at x - 20.
void Text(cairo_t* cr, double x, double y, const std::string& text, double align = 0) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_move_to(cr, x - align * e.x_advance, y);
  cairo_show_text(cr, text.c_str());
}

// The level axis: whole tens around the values, at least 30 dB tall.
struct LevelAxis {
  double low = 30, high = 90;
  // Y grows downwards, so high maps to the top edge and low to the bottom. On an axis of 30 to 90,
  // 60 dB gives 28 + 30 / 60 * 248 = 152.
  double Y(double db) const { return kTop + (high - db) / (high - low) * (kHeight - kTop - kBottom); }
};

LevelAxis AxisFor(double lo, double hi) {
  LevelAxis a;
  // The callers start with lo above hi, so this means that no value was found; the default of 30
  // to 90 then applies.
  if (lo > hi) return a;
  // The margin of 2 dB keeps values off the edges: 41.5 to 67 gives 30 to 70. A narrow range is
  // widened upwards: 52 to 58 gives 50 to 60, then 50 to 80.
  a.low = std::floor((lo - 2) / 10) * 10;
  a.high = std::ceil((hi + 2) / 10) * 10;
  if (a.high - a.low < 30) a.high = a.low + 30;
  return a;
}

void DrawFrame(cairo_t* cr, const LevelAxis& axis, const std::string& title) {
  cairo_set_line_width(cr, 1);
  // The small tolerance keeps the top line even if rounding puts db slightly above axis.high.
  for (double db = axis.low; db <= axis.high + 1e-9; db += 10) {
    const double y = axis.Y(db);
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kWidth - kRight, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    char label[16];
    std::snprintf(label, sizeof label, "%.0f", db);
    Text(cr, kLeft - 6, y + 4, label, 1);
  }
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  cairo_stroke(cr);
  Text(cr, 8, 16, title);
}

void Legend(cairo_t* cr, double x, const std::vector<std::pair<std::string, Colour>>& items) {
  for (const auto& [name, colour] : items) {
    SetColour(cr, colour);
    cairo_rectangle(cr, x, 8, 14, 8);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    Text(cr, x + 18, 16, name);
    // The advance is estimated at 7 per character, not measured: "Leq" moves the next entry 51 to
    // the right.
    x += 30 + 7 * static_cast<double>(name.size());
  }
}

}  // namespace

std::string TimeHistorySvg(std::vector<HistoryPoint> points, indicators::UtcSeconds from,
                           indicators::UtcSeconds to, const date::time_zone& zone) {
  // The line drawing below compares a record with the one before it, so they must be in time
  // order. The vector was passed by value, so the caller's order is untouched.
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  double lo = 1e9, hi = -1e9;
  for (const auto& p : points)
    for (const auto& v : {p.leq, p.l90})
      if (v) lo = std::min(lo, *v), hi = std::max(hi, *v);
  const LevelAxis axis = AxisFor(lo, hi);
  // At least one second, so that X does not divide by zero when from equals to.
  const double span = static_cast<double>(std::max((to - from).count(), 1L));
  const auto X = [&](indicators::UtcSeconds t) {
    return kLeft + static_cast<double>((t - from).count()) / span * (kWidth - kLeft - kRight);
  };

  Canvas canvas;
  cairo_t* cr = canvas.cr();
  DrawFrame(cr, axis, "Interval levels, dB");
  // A mark at each local midnight, labelled with the date (every few
  // dates when there are many).
  const auto firstDay = date::floor<date::days>(zone.to_local(from));
  const auto lastDay = date::floor<date::days>(zone.to_local(to));
  const long dayCount = (lastDay - firstDay).count();
  // Thins the labels, not the marks: a difference of 30 days gives 30 / 12 + 1 = 3, a label on
  // every third date.
  const long every = std::max(1L, dayCount / 12 + 1);
  long n = 0;
  for (auto d = firstDay; d <= lastDay; d += date::days{1}, ++n) {
    // Where a clock change makes local midnight occur twice or not at all, the conversion would
    // throw without a choice; earliest takes the first of two, or the moment of the change.
    const auto t = zone.to_sys(date::local_seconds{d}, date::choose::earliest);
    // The first midnight usually lies before the period. The loop still advances n here, so the
    // label rhythm counts from the first date.
    if (t < from || t > to) continue;
    const double x = X(t);
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, x, kTop);
    cairo_line_to(cr, x, kHeight - kBottom);
    cairo_stroke(cr);
    if (n % every == 0) {
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      Text(cr, x, kHeight - kBottom + 16, date::format("%m-%d", d), 0.5);
    }
  }
  // Each statistic as a line broken where the records do not follow on.
  const auto series = [&](std::optional<double> HistoryPoint::*member, const Colour& colour) {
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1.2);
    bool drawing = false;
    indicators::UtcSeconds expected{};
    for (const auto& p : points) {
      const auto& v = p.*member;
      if (!v) {
        drawing = false;
        continue;
      }
      // A record is drawn at the middle of its interval, not at its start.
      const double x = X(p.start + p.length / 2), y = axis.Y(*v);
      // A record that starts at or before the end of the last one continues the line; one that
      // starts later begins a new piece, so a gap stays open.
      if (drawing && p.start <= expected) cairo_line_to(cr, x, y);
      else cairo_move_to(cr, x, y);
      drawing = true;
      expected = p.start + p.length;
    }
    cairo_stroke(cr);
  };
  // A record that straddles an end of the period can have its middle outside the plot area, hence
  // the clip. It is lifted again before the legend, which lies above that area.
  cairo_save(cr);
  cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  cairo_clip(cr);
  series(&HistoryPoint::l90, kL90Colour);
  series(&HistoryPoint::leq, kLeqColour);
  cairo_restore(cr);
  Legend(cr, kWidth - 260, {{"Leq", kLeqColour}, {"L90", kL90Colour}});
  if (points.empty()) {
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    Text(cr, kWidth / 2, kHeight / 2, "no records in this period", 0.5);
  }
  return canvas.Finish();
}

std::string DailySvg(const std::vector<indicators::Daily>& days, const Limits& limits) {
  double lo = 1e9, hi = -1e9;
  for (const auto& d : days)
    for (const auto* level : {&d.ld, &d.le, &d.ln, &d.lden})
      if (level->db) lo = std::min(lo, *level->db), hi = std::max(hi, *level->db);
  // Limits count towards the range too, so their lines stay on the axis even when the measured
  // levels are far below them.
  for (const auto& l : {limits.day, limits.evening, limits.night, limits.lden})
    if (l) lo = std::min(lo, *l), hi = std::max(hi, *l);
  const LevelAxis axis = AxisFor(lo, hi);
  // Days share the width equally and sit in the middle of their slots: four days give a step of
  // 222 and put the first at x 167. With no days, the 1 avoids a division by zero.
  const double step = (kWidth - kLeft - kRight) / static_cast<double>(std::max<size_t>(days.size(), 1));
  const auto X = [&](size_t i) { return kLeft + step * (static_cast<double>(i) + 0.5); };

  Canvas canvas;
  cairo_t* cr = canvas.cr();
  DrawFrame(cr, axis, "Daily levels, dB");
  const size_t every = days.size() / 12 + 1;
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  for (size_t i = 0; i < days.size(); i += every)
    Text(cr, X(i), kHeight - kBottom + 16, date::format("%m-%d", days[i].date), 0.5);

  const auto limitLine = [&](const std::optional<double>& limit, const Colour& colour) {
    if (!limit) return;
    SetColour(cr, colour);
    const double dash[] = {6, 4};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, kLeft, axis.Y(*limit));
    cairo_line_to(cr, kWidth - kRight, axis.Y(*limit));
    cairo_stroke(cr);
    // The dash stays set in the context, so without this reset the level lines would be dashed as
    // well.
    cairo_set_dash(cr, nullptr, 0, 0);
  };
  limitLine(limits.day, kDayColour);
  limitLine(limits.evening, kEveningColour);
  limitLine(limits.night, kNightColour);
  limitLine(limits.lden, kLdenColour);

  const auto series = [&](indicators::Level indicators::Daily::*member, const Colour& colour) {
    SetColour(cr, colour);
    cairo_set_line_width(cr, 1.5);
    bool drawing = false;
    // Places go by index, not by date, so a line breaks at a day without a value but not at a date
    // absent from the list.
    for (size_t i = 0; i < days.size(); ++i) {
      const auto& db = (days[i].*member).db;
      if (!db) {
        drawing = false;
        continue;
      }
      if (drawing) cairo_line_to(cr, X(i), axis.Y(*db));
      else cairo_move_to(cr, X(i), axis.Y(*db));
      drawing = true;
    }
    cairo_stroke(cr);
    // The dots make a day visible even when both its neighbours have no value and no line reaches
    // it. They come after the stroke, which empties the path, so the arcs are not joined to the
    // line.
    for (size_t i = 0; i < days.size(); ++i)
      if (const auto& db = (days[i].*member).db) {
        cairo_arc(cr, X(i), axis.Y(*db), 2.5, 0, 2 * M_PI);
        cairo_fill(cr);
      }
  };
  series(&indicators::Daily::ld, kDayColour);
  series(&indicators::Daily::le, kEveningColour);
  series(&indicators::Daily::ln, kNightColour);
  series(&indicators::Daily::lden, kLdenColour);
  Legend(cr, kWidth - 330,
         {{"Ld", kDayColour}, {"Le", kEveningColour}, {"Ln", kNightColour}, {"Lden", kLdenColour}});
  return canvas.Finish();
}

}  // namespace kx410::report
