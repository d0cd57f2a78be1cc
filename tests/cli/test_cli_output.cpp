// What tavelon-cli prints for scripts and people: the progress bar with frames, rate and time
// left, --quiet, the one JSON object of --json (read back with a small parser here, and by
// python3 when it is there), and multi-page TIFF stacks as the frames of "stack".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "support/fixtures.h"
#include "support/tiffstack.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::TempDir;

// ---- a small JSON reader: enough to check that the output is one valid object ----

struct Json {
  // The kind tells which one of the members below was filled; the others keep their defaults. Null
  // is the default, so a value that was never set reads as null.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
  // A missing key, or a lookup in something that is not an object, gives a shared null value
  // instead of throwing. Its text is "", its number 0 and its lists empty, so a test that must
  // tell "absent" from "empty" has to look at kind as well.
  const Json& operator[](const std::string& k) const {
    static const Json none;
    auto it = fields.find(k);
    return it == fields.end() ? none : it->second;
  }
};

// A recursive-descent reader with one cursor, i_, shared by its methods. Each method that succeeds
// leaves the cursor just past what it consumed, and the next one goes on from there. An error
// throws with the cursor's offset, which ends the test that asked for the parse.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  // The one value of the text (only white space around it); throws on anything else.
  Json document() {
    Json v = value();
    space();
    // value() stops right after one value, so a second object or a stray message printed on the
    // same stream is caught here.
    if (i_ != s_.size()) fail("text after the value");
    return v;
  }

 private:
  // It never returns, and the callers rely on that: a bounds check that ends in fail() guards the
  // s_[i_] that follows it.
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " at " + std::to_string(i_));
  }
  void space() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
  }
  // The cursor moves only on a full match, so callers can try one word after another from the same
  // place. What follows the word is not looked at: in "truex" the x is left for the caller, which
  // then finds no comma, bracket or end of text.
  bool take(const char* word) {
    const size_t n = std::strlen(word);
    if (s_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  // The first character after white space picks the branch. Objects and arrays call back into this
  // method for their members, so nesting is as deep as the text has it.
  Json value() {
    space();
    if (i_ >= s_.size()) fail("end of text");
    Json v;
    const char c = s_[i_];
    if (c == '{') {
      v.kind = Json::Object;
      ++i_;
      space();
      // The empty object is handled before the loop because the loop insists on a key. That also
      // rejects a trailing comma: in {"a":1,} the loop comes round again and meets } where a quote
      // must be.
      if (take("}")) return v;
      for (;;) {
        space();
        if (i_ >= s_.size() || s_[i_] != '"') fail("a key");
        const std::string key = string();
        space();
        if (!take(":")) fail("':'");
        // The map holds one value per key, so without this check a second value would silently
        // overwrite the first and the doubled key would go unnoticed.
        if (v.fields.count(key)) fail("key twice: " + key);
        v.fields[key] = value();
        space();
        if (take("}")) return v;
        if (!take(",")) fail("',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i_;
      space();
      if (take("]")) return v;
      for (;;) {
        // After a comma a value has to follow. In [1,] the recursive call meets ], finds nothing
        // that starts a value and fails.
        v.items.push_back(value());
        space();
        if (take("]")) return v;
        if (!take(",")) fail("',' or ']'");
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      v.text = string();
      return v;
    }
    if (take("true") || take("false")) {
      v.kind = Json::Bool;
      // The cursor is already past the word. Both words end in e, so the letter before it decides:
      // u in "true", s in "false".
      v.b = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
      return v;
    }
    if (take("null")) return v;
    size_t end = i_;
    while (end < s_.size() && std::strchr("+-0123456789.eE", s_[end])) ++end;
    // An empty run means that no kind of value starts here, since the number is the last one
    // tried.
    if (end == i_) fail("a value");
    v.kind = Json::Number;
    v.number = std::stod(s_.substr(i_, end - i_));
    i_ = end;
    return v;
  }
  // Expects the cursor on the opening quote and leaves it after the closing one. Escapes are
  // resolved; other bytes, UTF-8 sequences included, are copied unchanged.
  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      // Taken as unsigned, because where char is signed a UTF-8 byte of 0x80 or more would be
      // negative and would count as a control character in the next check.
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      // JSON allows control characters only in escaped form. The tab in the --prefix of the test
      // below would stop the parse here if the program printed it raw.
      if (c < 0x20) fail("a control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) fail("end in an escape");
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) fail("a short \\u");
          const unsigned u = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (u < 0x80) {
            out += static_cast<char>(u);
          } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
          }
          break;
        }
        default:
          fail("an unknown escape");
      }
    }
    // The loop ends either on the closing quote or at the end of the text; only the second is an
    // error.
    if (i_ >= s_.size()) fail("an open string");
    ++i_;
    return out;
  }
  // Only a reference, so the text must outlive the reader. parseJson keeps to this by using the
  // reader within one expression; the Json it returns owns its strings.
  const std::string& s_;
  size_t i_ = 0;
};

Json parseJson(const std::string& text) {
  return JsonReader(text).document();
}

// python3's json module agrees that the text is one JSON object (true when python3 is missing).
bool pythonReads(const std::string& text, const TempDir& d) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return true;
  test::writeBytes(d.file("out.json"), text);
  // The script stands in single quotes for the shell, so it may contain double quotes only. A text
  // that does not parse raises an exception in Python, which also ends in a non-zero status.
  const std::string cmd =
      "python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); "
      "sys.exit(0 if isinstance(v, dict) else 1)' '" +
      d.file("out.json") + "'";
  return std::system(cmd.c_str()) == 0;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and an empty text gives none, so
// the size is the number of names printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> writeSeries(const TempDir& d, int n, const std::string& stem = "f") {
  std::vector<std::string> paths;
  const auto frames = makeDemoSeries(64, 48, n, 0.5);
  for (int i = 0; i < n; ++i) {
    paths.push_back(d.file(stem + std::to_string(i + 1) + ".png"));
    writeImageFile(frames[i], paths.back(), ".png");
  }
  return paths;
}

std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& files) {
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// ---- the progress bar and --quiet ----

TEST(CliOutput, BarShowsFramesRateAndTimeLeftUnlessQuiet) {
  TempDir d;
  const auto files = writeSeries(d, 4);
  const auto loud = runCli(with({"stack", "--prefix", "a"}, files));
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  // Off a terminal, one line a frame.
  std::vector<std::string> bars;
  for (const std::string& l : lines(loud.err))
    if (l.find("] ") != std::string::npos && l.find(" frames") != std::string::npos)
      bars.push_back(l);
  ASSERT_EQ(bars.size(), 4u) << loud.err;
  for (int k = 1; k <= 4; ++k) {
    const std::string& l = bars[k - 1];
    EXPECT_NE(l.find("] " + std::to_string(k) + "/4 frames  "), std::string::npos) << l;
    EXPECT_NE(l.find(" frames/s  "), std::string::npos) << l;
    // The filter above kept only lines containing " frames", so each is longer than five
    // characters and the subtraction cannot wrap below zero.
    EXPECT_EQ(l.substr(l.size() - 5), " left") << l;
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
  }
  EXPECT_NE(bars.back().find("[##############################]"), std::string::npos);
  EXPECT_NE(bars.back().find("0:00 left"), std::string::npos);

  // Another prefix of one letter keeps the two results apart in the same folder. The names are
  // compared without their first letter at the end of the test.
  const auto quiet = runCli(with({"stack", "--prefix", "b", "--quiet"}, files));
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find(" frames"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find('#'), std::string::npos) << quiet.err;
  // stdout holds the written names as ever, one a line.
  const auto names = lines(loud.out);
  ASSERT_EQ(names.size(), 1u) << loud.out;
  EXPECT_EQ(fs::path(names[0]).parent_path(), d.path());
  EXPECT_EQ(fs::path(names[0]).filename().string().substr(0, 1), "a");
  EXPECT_TRUE(fs::exists(names[0]));
  ASSERT_EQ(lines(quiet.out).size(), 1u);
  EXPECT_EQ(fs::path(lines(quiet.out)[0]).filename().string().substr(1),
            fs::path(names[0]).filename().string().substr(1));
}

// ---- --json ----

TEST(CliOutput, JsonIsOneObjectWithFilesFramesSecondsAndTheOptionsGiven) {
  TempDir d;
  const auto files = writeSeries(d, 3, "f\"");  // a quote in the names must be escaped
  // This run gives the reference names. Its patch of 2 is the value that the JSON run ends up with
  // after its repeated option, so the two differ only in the prefix and in how they report.
  const auto plain =
      runCli(with({"stack", "--prefix", "p\t", "--patch=2", "--save-depth-map"}, files));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const auto r = runCli(with({"stack", "--json", "--prefix", "q\t", "--patch=1", "--patch", "2",
                              "--save-depth-map", "--quiet"},
                             files));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json j = parseJson(r.out);
  // A second opinion that does not depend on the reader above.
  EXPECT_TRUE(pythonReads(r.out, d)) << r.out;
  ASSERT_EQ(j.kind, Json::Object) << r.out;
  EXPECT_EQ(j["command"].text, "stack");
  EXPECT_EQ(j["status"].text, "ok");
  EXPECT_EQ(j["exit_code"].number, 0);
  EXPECT_EQ(j["frames"].number, 3);
  EXPECT_EQ(j["seconds"].kind, Json::Number);
  EXPECT_GE(j["seconds"].number, 0);
  EXPECT_LT(j["seconds"].number, 120);
  // The same files as the names printed without --json (the result and its depth map), with
  // the other prefix.
  const auto names = lines(plain.out);
  ASSERT_EQ(j["written"].items.size(), names.size()) << r.out;
  ASSERT_EQ(names.size(), 2u);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string expect = names[i];
    // The tab is part of the search so that a plain letter p in the folder's name is not mistaken
    // for the prefix.
    const size_t at = expect.find("p\t");
    if (at != std::string::npos) expect.replace(at, 2, "q\t");
    EXPECT_EQ(j["written"].items[i].text, expect);
    EXPECT_TRUE(fs::exists(j["written"].items[i].text)) << j["written"].items[i].text;
  }
  // The options as given (the last of a repeated one), switches as true; the files as given.
  const Json& p = j["parameters"];
  ASSERT_EQ(p.kind, Json::Object);
  // Five names were given: --json, --prefix, --patch, --save-depth-map and --quiet. The repeated
  // --patch counts once.
  EXPECT_EQ(p.fields.size(), 5u);
  EXPECT_EQ(p["--prefix"].text, "q\t");
  // Option values are reported as JSON strings, even when they look like numbers.
  EXPECT_EQ(p["--patch"].text, "2");
  EXPECT_TRUE(p["--save-depth-map"].kind == Json::Bool && p["--save-depth-map"].b);
  EXPECT_TRUE(p["--json"].b && p["--quiet"].b);
  ASSERT_EQ(j["files"].items.size(), 3u);
  EXPECT_EQ(j["files"].items[0].text, files[0]);
  // The kind is checked too, because a missing "pages" would also read as an empty list.
  EXPECT_EQ(j["pages"].kind, Json::Array);
  EXPECT_TRUE(j["pages"].items.empty());
}

TEST(CliOutput, JsonReportsFailuresAndOtherCommandsHaveIt) {
  TempDir d;
  const auto files = writeSeries(d, 2);
  // The second file was never created, so the run fails after its arguments were accepted: exit
  // code 1 with an object, unlike the exit code 2 without one further down.
  const auto missing = runCli({"average", "--json", files[0], d.file("gone.png")});
  EXPECT_EQ(missing.exitCode, 1);
  const Json j = parseJson(missing.out);
  EXPECT_EQ(j["command"].text, "average");
  EXPECT_EQ(j["status"].text, "failed");
  EXPECT_EQ(j["exit_code"].number, 1);
  EXPECT_NE(j["error"].text.find("gone.png"), std::string::npos) << missing.out;
  EXPECT_TRUE(j["written"].items.empty());
  // Arguments that cannot be read give no object: the usage message as ever.
  const auto bad = runCli({"average", "--json", "--no-such-option", files[0], files[1]});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(bad.out.empty()) << bad.out;

  for (const char* cmd : {"stack", "average", "align", "gif", "crop", "enhance"}) {
    const auto help = runCli({"help", cmd});
    EXPECT_NE(help.out.find("  --quiet "), std::string::npos) << cmd;
    EXPECT_NE(help.out.find("  --json "), std::string::npos) << cmd;
  }
  const auto gif = runCli(with({"gif", "--json", "--quiet"}, files));
  ASSERT_EQ(gif.exitCode, 0) << gif.err;
  const Json g = parseJson(gif.out);
  EXPECT_EQ(g["status"].text, "ok");
  EXPECT_EQ(g["frames"].number, 2);
  ASSERT_EQ(g["written"].items.size(), 1u) << gif.out;
  EXPECT_TRUE(fs::exists(g["written"].items[0].text));
}

// ---- multi-page TIFF stacks ----

test::StackPage rampPage(uint16_t base, uint16_t step) {
  test::StackPage p;
  p.width = 64;
  p.height = 48;
  p.sample = [base, step](int x, int y, int) {
    return static_cast<uint16_t>(base + step * ((x / 4 + y / 4) % 2) + 7 * x);
  };
  return p;
}

TEST(CliOutput, StackTakesThePagesOfAMultiPageTiff) {
  TempDir d;
  test::writeTiffStack(d.file("cells.tif"),
                       {rampPage(1000, 20000), rampPage(1500, 10000), rampPage(2000, 30000)});
  const auto r = runCli({"stack", "--json", "--quiet", d.file("cells.tif")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json j = parseJson(r.out);
  EXPECT_EQ(j["frames"].number, 3);
  ASSERT_EQ(j["pages"].items.size(), 3u) << r.out;
  for (int i = 0; i < 3; ++i) {
    // Pages are numbered from 1 with three digits; the fixed "00" is enough for the three pages
    // here.
    const std::string page = d.file("cells_p00" + std::to_string(i + 1) + ".tif");
    EXPECT_EQ(j["pages"].items[i].text, page);
    EXPECT_EQ(decodeImageFile(page).width(), 64);
  }
  ASSERT_EQ(j["written"].items.size(), 1u);
  EXPECT_EQ(decodeImageFile(j["written"].items[0].text).height(), 48);
  // The range covers the whole stack, not one page: 1000 is the top left of the first page, and
  // 2000 + 30000 + 441 = 32441 is the largest sample of the third.
  EXPECT_NE(r.err.find("cells.tif: 3 pages as cells_p001.tif ... cells_p003.tif (3 written); "
                       "16-bit samples 1000...32441 scaled to 0...255"),
            std::string::npos)
      << r.err;

  // Into --out-dir: the pages go there with the result; the stack's folder is left alone.
  TempDir out;
  const auto o = runCli({"stack", "--out-dir", out.path().string(), d.file("cells.tif")});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(fs::exists(out.file("cells_p002.tif")));
  ASSERT_EQ(lines(o.out).size(), 1u);
  EXPECT_EQ(fs::path(lines(o.out)[0]).parent_path(), out.path());

  // A file of the user's under a page name is never replaced: exit 1 naming it, no result.
  TempDir mine;
  // The clash is put on the last page on purpose: that cells_p001.tif is absent afterwards shows
  // that the names are checked before the first page is written.
  test::writeBytes(mine.file("cells_p003.tif"), "my notes");
  const auto refused = runCli({"stack", "--out-dir", mine.path().string(), d.file("cells.tif")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find(mine.file("cells_p003.tif")), std::string::npos) << refused.err;
  EXPECT_EQ(test::readBytes(mine.file("cells_p003.tif")), "my notes");
  EXPECT_TRUE(refused.out.empty());
  EXPECT_FALSE(fs::exists(mine.file("cells_p001.tif")));

  // With --out-dir the pages and other files would lie in two folders: refused.
  writeImageFile(test::patternBitmap(64, 48), d.file("extra.png"), ".png");
  const auto mixed =
      runCli({"stack", "--out-dir", out.path().string(), d.file("cells.tif"), d.file("extra.png")});
  EXPECT_EQ(mixed.exitCode, 2) << mixed.err;
  // A single-page TIFF is one frame, as before: too few.
  test::writeTiffStack(d.file("one.tif"), {rampPage(0, 100)});
  const auto one = runCli({"stack", d.file("one.tif")});
  EXPECT_EQ(one.exitCode, 2);
  EXPECT_NE(one.err.find("at least two image files are needed (or a multi-page TIFF)"),
            std::string::npos)
      << one.err;
}

TEST(CliOutput, RealMicroscopeStackEndToEnd) {
  const std::string stack = "/work/shared/data/epfl_skeleton_zeiss/stack.tif";
  // The skip also returns from the test, so nothing below runs on a machine without the data.
  if (!fs::exists(stack)) GTEST_SKIP() << "no " << stack;
  TempDir out;
  const auto r = runCli({"stack", "--json", "--out-dir", out.path().string(), stack});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json j = parseJson(r.out);
  ASSERT_EQ(j["pages"].items.size(), 3u) << r.out;
  EXPECT_EQ(j["frames"].number, 3);
  // 8-bit pages are taken as they are: the first page is the stack's first picture.
  const Bitmap first = decodeImageFile(stack), page = decodeImageFile(out.file("stack_p001.tif"));
  // ASSERT and not EXPECT, because the comparison below reads a fixed 170 * 3 * 116 bytes of the
  // page.
  ASSERT_EQ(page.width(), 170);
  ASSERT_EQ(page.height(), 116);
  EXPECT_TRUE(std::equal(first.row(0), first.row(0) + 170 * 3 * 116, page.row(0)));
  ASSERT_EQ(j["written"].items.size(), 1u);
  const Bitmap result = decodeImageFile(j["written"].items[0].text);
  EXPECT_EQ(result.width(), 170);
  EXPECT_EQ(result.height(), 116);
  // Run again: the pages are there already with the same content, and are taken.
  const auto again = runCli({"stack", "--quiet", "--out-dir", out.path().string(), stack});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("(0 written)"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace tavelon
