// The field table of the enhancement window.
#include "corrections/enhancerun_fields.h"

#include "base/error.h"
#include "corrections/enhance.h"
#include "raster/toolkit.h"

namespace tavelon {

namespace {

using P = EnhanceParams;

// Ties the operations of the window to command-line options: how the current texts are shown, and
// how an option's value is checked and stored. The parsers written here convert first and throw
// before they touch the params, then check the box and store texts, not numbers, because
// enhanceValues converts them again when a run starts. parts splits a comma list and joined builds
// one, while operation and intOperation wrap the functions into a table field. enhanceTable puts
// the fields together once.
std::vector<std::string> parts(const std::string& text, size_t count, const std::string& what) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    // Empty pieces are kept and counted: "15,,100" gives three parts, the middle one empty, and a
    // comma at the end adds one more empty part.
    out.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // The number of parts is tested before their content, so "15,1" for the median is reported with
  // the expected form and not as a bad number.
  if (out.size() != count) throw FieldError("'" + text + "' is not " + what);
  // The results are dropped; the calls are made for the ConversionError they throw on a part that
  // is not a number.
  for (const std::string& p : out) strToInt(p);
  return out;
}

// Gives the form that parts takes apart again: "15", "1" and "100" become "15,1,100".
std::string joined(std::initializer_list<std::string> texts) {
  std::string s;
  for (const std::string& t : texts) s += (s.empty() ? "" : ",") + t;
  return s;
}

// A field whose option checks box and reads its text(s) through parse.
Field<P> operation(std::string control, std::string option, std::string value, std::string help,
                   std::function<std::string(const P&)> text,
                   std::function<void(P&, const std::string&)> parse) {
  Field<P> f;
  f.control = std::move(control);
  f.option = std::move(option);
  f.value = std::move(value);
  f.help = std::move(help);
  // The operations start unchecked, so the default is shown as off; the texts the window starts
  // with are named in the help where they matter.
  f.shownDefault = "off";
  f.text = std::move(text);
  // Copied here and moved in the next statement; the other way round setText would receive a
  // moved-from function.
  f.setText = parse;
  f.parse = std::move(parse);
  return f;
}

// One integer field of an operation.
Field<P> intOperation(std::string control, std::string option, std::string value, std::string help,
                      bool P::*box, std::string P::*field) {
  // box and field are pointers to members and are captured by value, so the functions work on
  // whichever params they are given and stay valid after this call returns.
  return operation(
      std::move(control), std::move(option), std::move(value), std::move(help),
      [field](const P& p) { return p.*field; },
      [box, field](P& p, const std::string& v) {
        // Called only for its exception, before the box or the text changes.
        strToInt(v);
        p.*box = true;
        p.*field = v;
      });
}

}  // namespace

const FieldTable<EnhanceParams>& enhanceTable() {
  // Built by the first call and shared by later ones, so the returned reference stays valid until
  // the program ends.
  static const FieldTable<P> t = [] {
    FieldTable<P> t;
    t.push_back(operation(
        "CBmedian", "--median", "CUT,RADIUS,STRENGTH",
        "median filter: grey cut, radius (0 or more), strength in percent\n"
        "(the window starts with 15,1,100)",
        [](const P& p) {
          return joined({p.medianCut, p.medianRadius, p.medianStrength});
        },
        [](P& p, const std::string& v) {
          const auto x = parts(v, 3, "CUT,RADIUS,STRENGTH");
          // parts has already converted all three texts. The sign is tested here as well as in
          // enhanceValues, so a negative radius is refused while the option is read.
          if (strToInt(x[1]) < 0) throw FieldError("the median radius " + x[1] + " is negative");
          p.median = true;
          p.medianCut = x[0];
          p.medianRadius = x[1];
          p.medianStrength = x[2];
        }));
    t.push_back(operation(
        "CBsharp", "--sharpen", "AMOUNT,RADIUS",
        "sharpen (negative: smooth) by AMOUNT percent with RADIUS 1...10\n"
        "(the window starts with 30,1)",
        [](const P& p) {
          return joined({p.sharpenAmount, p.sharpenRadius});
        },
        [](P& p, const std::string& v) {
          // A radius outside 1 to 10 passes here and is held to the range by enhanceValues:
          // "30,25" runs with radius 10.
          const auto x = parts(v, 2, "AMOUNT,RADIUS");
          p.sharpen = true;
          p.sharpenAmount = x[0];
          p.sharpenRadius = x[1];
        }));
    t.push_back(operation(
        "CBGamma", "--gamma", "G",
        "gamma, \".\" or \",\" as the decimal mark\n(the window starts with 1,1)",
        [](const P& p) { return p.gammaText; },
        [](P& p, const std::string& v) {
          // The check uses a copy brought to the decimal comma, so "1.1" and "1,1" both pass. The
          // text itself is stored as typed, and enhanceValues adapts it to the mark of the run.
          strToReal(decimalsep(v, true), true);
          p.gamma = true;
          p.gammaText = v;
        }));
    // From here to --saturation each option takes one whole number without a range check; what
    // strToInt accepts is stored.
    t.push_back(intOperation("CBbright", "--brightness", "N",
                             "brightness (the window starts with 10)", &P::brightness,
                             &P::brightnessText));
    t.push_back(intOperation("CBShadow", "--shadows", "N", "shadows (the window starts with -5)",
                             &P::shadows, &P::shadowsText));
    t.push_back(intOperation("CBBrtCont", "--light-contrast", "N",
                             "light contrast (the window starts with 15)", &P::lightContrast,
                             &P::lightContrastText));
    t.push_back(intOperation("CBdrkCont", "--dark-contrast", "N",
                             "dark contrast (the window starts with 20)", &P::darkContrast,
                             &P::darkContrastText));
    t.push_back(intOperation("CBSat", "--saturation", "P",
                             "saturation in percent (the window starts with 110)", &P::saturation,
                             &P::saturationText));
    t.push_back(operation(
        "CBRoff", "--offset", "R,G,B", "colour offsets of red, green and blue (all three checked)",
        [](const P& p) {
          return joined({p.offsetText[0], p.offsetText[1], p.offsetText[2]});
        },
        [](P& p, const std::string& v) {
          const auto x = parts(v, 3, "R,G,B");
          // The option checks the three boxes together, so a channel given as 0 still has a value
          // and offsetcolor is called for it.
          for (int k = 0; k < 3; ++k) {
            p.offset[k] = true;
            p.offsetText[k] = x[k];
          }
        }));
    t.push_back(operation(
        "CBRsat", "--gain", "R,G,B",
        "colour gains of red, green and blue in percent (all three checked;\n"
        "the window starts with 103,103,103)",
        [](const P& p) {
          return joined({p.gainText[0], p.gainText[1], p.gainText[2]});
        },
        [](P& p, const std::string& v) {
          const auto x = parts(v, 3, "R,G,B");
          // The values go by position: "100,110,95" stores 110 for green.
          for (int k = 0; k < 3; ++k) {
            p.gain[k] = true;
            p.gainText[k] = x[k];
          }
        }));
    t.push_back(operation(
        "CBrotate", "--rotate", "A", "rotate by A degrees, \".\" or \",\" as the decimal mark",
        [](const P& p) { return p.angleText; },
        [](P& p, const std::string& v) {
          strToReal(decimalsep(v, true), true);
          p.rotate = true;
          p.angleText = v;
        }));
    t.push_back(operation(
        "CBMirror", "--flip", "horizontal|vertical",
        "horizontal: each row mirrored; vertical: the rows reversed",
        [](const P& p) { return std::string(p.flipRows ? "vertical" : "horizontal"); },
        [](P& p, const std::string& v) {
          // Only the exact lower-case words pass. Without this test any other word would be stored
          // as horizontal, since only "vertical" sets flipRows.
          if (v != "horizontal" && v != "vertical")
            throw FieldError("'" + v + "' is not horizontal or vertical");
          p.flip = true;
          p.flipRows = v == "vertical";
        }));
    t.push_back(boxField<P>("CBnegativ", "--negative", "negative", &P::negative));
    t.push_back(operation(
        "CBResize", "--resize", "P|width=N|height=N",
        "resize to P percent, to a width or to a height in pixels (the resize\n"
        "dialog's three modes, computed with each image's own size)",
        [](const P& p) {
          // Uses the prefixes that the parser takes, so the shown text can be given to --resize
          // again: a width of 800 shows as "width=800", 50 percent as "50".
          return p.resizeMode == ResizeMode::Width    ? "width=" + p.resizeText
                 : p.resizeMode == ResizeMode::Height ? "height=" + p.resizeText
                                                      : p.resizeText;
        },
        [](P& p, const std::string& v) {
          // Percent stays when neither prefix matches, and the whole value must then be a number.
          ResizeMode mode = ResizeMode::Percent;
          std::string n = v;
          // rfind from position 0 finds the prefix only at the very start; 6 and 7 below are the
          // lengths of "width=" and "height=".
          if (v.rfind("width=", 0) == 0) {
            mode = ResizeMode::Width;
            n = v.substr(6);
          } else if (v.rfind("height=", 0) == 0) {
            mode = ResizeMode::Height;
            n = v.substr(7);
          }
          // The lower limit holds for all three modes. The upper one depends on the picture's
          // size, so enhancetest checks it.
          if (strToInt(n) < 1) throw FieldError("'" + v + "': the size is 1 or more");
          p.resize = true;
          p.resizeMode = mode;
          p.resizeText = n;
        }));
    return t;
  }();
  return t;
}

}  // namespace tavelon
