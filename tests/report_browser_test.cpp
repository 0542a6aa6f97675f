// The HTML report in a real browser: headless Chromium loads index.html
// from disk, kept off the network, and the test reads what it rendered.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "report_fixture.h"

namespace kx410::test {
namespace {

// A page of the test's own beside the report: it loads index.html in a
// frame and, once everything has loaded, writes out the rendered text and
// every image that did not load. Chromium's --dump-dom prints it.
const char* const kCheckPage = R"(<!DOCTYPE html>
<html><body><pre id="images"></pre><pre id="rendered"></pre>
<iframe id="report" src="../report/index.html" width="1200" height="900"></iframe>
<script>
window.addEventListener('load', () => {
  const doc = document.getElementById('report').contentDocument;
  const broken = [...doc.images].filter(i => !i.complete || i.naturalWidth === 0).map(i => i.getAttribute('src'));
  document.getElementById('images').textContent = doc.images.length + ' images, not loaded: [' + broken.join(' ') + ']';
  document.getElementById('rendered').textContent = doc.body.innerText;
});
</script></body></html>
)";

struct Browser {
  std::string dom;
  std::string log;  // Chromium's own log, where the page's console messages go
};

// Chromium as the platform notes say: no sandbox (the suite may run as
// root), no GPU, and every host name and proxy leading nowhere, so a page
// that fetched anything from outside would show it as a failed load. A
// profile of its own, as other tests may run a browser at the same time.
Browser Chromium(const std::filesystem::path& work, const std::string& what, const std::string& url) {
  const std::string log = (work / "chromium.log").string();
  const Outcome o = RunShell(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run"
      " --user-data-dir='" +
      (work / "profile").string() +
      "'"
      " --allow-file-access-from-files --proxy-server=127.0.0.1:9"
      " --host-resolver-rules='MAP * ~NOTFOUND' --enable-logging=stderr --v=0"
      " --virtual-time-budget=10000 " +
      what + " '" + url + "' 2>'" + log + "'");
  EXPECT_EQ(o.status, 0) << ReadAll(log);
  return {o.output, ReadAll(log)};
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return "";
  const size_t b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b == std::string::npos ? std::string::npos : b - a - open.size());
}

TEST(OutsideChromium, ReportRendersWithItsImagesAndNumbers) {
  TwoLoggers f;
  AddFleet(f.store);
  const auto report = f.folder.path / "report";
  std::string out, err;
  ASSERT_EQ(f.Run({"html", "--from", "2026-06-01", "--to", "2026-06-01", "--out", report.string(), "--timezone",
                   "Europe/London", "--limits", "day=55,evening=50,night=45,lden=55"},
                  out, err),
            0)
      << err;
  f.folder.Write("check/check.html", kCheckPage);
  const std::string checkUrl = "file://" + (f.folder.path / "check" / "check.html").string();

  const Browser page = Chromium(f.folder.path, "--dump-dom", checkUrl);
  EXPECT_EQ(Between(page.dom, "<pre id=\"images\">", "</pre>"), "4 images, not loaded: []");
  const std::string rendered = Between(page.dom, "<pre id=\"rendered\">", "</pre>");
  for (const char* text : {"north-gate", "farm", "00067890", "battery: battery at 18 %", "66.4", "55.0", "-31.0"})
    EXPECT_NE(rendered.find(text), std::string::npos) << text << " not in\n" << rendered;
  EXPECT_EQ(page.log.find(":CONSOLE"), std::string::npos) << page.log;

  const auto png = f.folder.path / "report.png";
  const Browser shot = Chromium(f.folder.path, "--window-size=1200,2400 --screenshot='" + png.string() + "'",
                                "file://" + (report / "index.html").string());
  EXPECT_EQ(ReadAll(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_GT(std::filesystem::file_size(png), 20000u) << "a page with its charts drawn";
  EXPECT_EQ(shot.log.find(":CONSOLE"), std::string::npos) << shot.log;

  // The check sees an image that is not there.
  std::filesystem::remove(report / "logger-2-daily.svg");
  const Browser missing = Chromium(f.folder.path, "--dump-dom", checkUrl);
  EXPECT_EQ(Between(missing.dom, "<pre id=\"images\">", "</pre>"), "4 images, not loaded: [logger-2-daily.svg]");
}

}  // namespace
}  // namespace kx410::test
