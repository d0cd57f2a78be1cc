// One table of an operation's parameters: for each field of its plain struct the panel control
// that shows it, the command-line option, the help line, the rule a typed text goes through and
// the change it reports. The panel, the CLI parser and the help text all read the same table.
#pragma once
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavelon {

// A value that an option does not take ("--align: '3x' is not 1x or 2x"); the CLI gives exit 2.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class P>
struct Field {
  std::string control;       // the panel control that shows the field ("EdMinCont"); empty: none
  std::string option;        // the command-line option ("--min-score"); empty: none
  std::string value;         // the option value's name in the help ("N"); empty: a switch
  std::string help;          // the help line
  std::string shownDefault;  // the default the help shows when it is not the struct's own text
  // A text field: the text exactly as the control holds it. A box: checked or not.
  std::function<std::string(const P&)> text;
  std::function<void(P&, const std::string&)> setText;
  std::function<bool(const P&)> checked;
  std::function<void(P&, bool)> setChecked;
  // The text a typed text becomes in the field (the panel's correction); throws ConversionError
  // for a text that is not a number. Empty: kept as typed.
  std::function<std::string(const std::string&)> rule;
  // The command line's own reading, for an option that does more than set its field. Throws
  // FieldError or ConversionError.
  std::function<void(P&, const std::string&)> parse;
  int invalidates = -1;  // the change the field reports (the operation's own enum); -1: none

  bool isBox() const { return static_cast<bool>(checked); }
  bool takesValue() const { return !value.empty(); }
  // The default as the help shows it: the text of a default-built struct.
  std::string defaultText() const {
    if (!shownDefault.empty()) return shownDefault;
    return text ? text(P{}) : std::string();
  }
  // What the option does on the command line: its own reading, a box checked, or the text
  // through the field's rule.
  void applyOption(P& p, const std::string& v) const {
    if (parse)
      parse(p, v);
    else if (isBox())
      setChecked(p, true);
    else
      setText(p, rule ? rule(v) : v);
  }
};

template <class P>
using FieldTable = std::vector<Field<P>>;

// A text field over a string member.
template <class P>
Field<P> textField(std::string control, std::string option, std::string value, std::string help,
                   std::string P::*m, std::function<std::string(const std::string&)> rule = {},
                   int change = -1) {
  Field<P> f;
  f.control = std::move(control);
  f.option = std::move(option);
  f.value = std::move(value);
  f.help = std::move(help);
  f.text = [m](const P& p) { return p.*m; };
  f.setText = [m](P& p, const std::string& t) { p.*m = t; };
  f.rule = std::move(rule);
  f.invalidates = change;
  return f;
}

// A box over a bool member; negated: the box is checked when the member is false.
template <class P>
Field<P> boxField(std::string control, std::string option, std::string help, bool P::*m,
                  int change = -1, bool negated = false) {
  Field<P> f;
  f.control = std::move(control);
  f.option = std::move(option);
  f.help = std::move(help);
  f.checked = [m, negated](const P& p) { return (p.*m) != negated; };
  f.setChecked = [m, negated](P& p, bool on) { p.*m = on != negated; };
  f.invalidates = change;
  return f;
}

// The fields of a member struct as fields of the struct that holds it.
template <class P, class Q>
FieldTable<P> liftFields(const FieldTable<Q>& inner, Q P::*m) {
  FieldTable<P> out;
  for (const Field<Q>& q : inner) {
    Field<P> f;
    f.control = q.control;
    f.option = q.option;
    f.value = q.value;
    f.help = q.help;
    f.shownDefault = q.defaultText();
    if (q.text) f.text = [m, g = q.text](const P& p) { return g(p.*m); };
    if (q.setText) f.setText = [m, s = q.setText](P& p, const std::string& t) { s(p.*m, t); };
    if (q.checked) f.checked = [m, g = q.checked](const P& p) { return g(p.*m); };
    if (q.setChecked) f.setChecked = [m, s = q.setChecked](P& p, bool on) { s(p.*m, on); };
    f.rule = q.rule;
    if (q.parse) f.parse = [m, r = q.parse](P& p, const std::string& v) { r(p.*m, v); };
    f.invalidates = q.invalidates;
    out.push_back(std::move(f));
  }
  return out;
}

template <class P>
const Field<P>* findOption(const FieldTable<P>& table, const std::string& option) {
  for (const Field<P>& f : table)
    if (!f.option.empty() && f.option == option) return &f;
  return nullptr;
}

template <class P>
const Field<P>* findControl(const FieldTable<P>& table, const std::string& control) {
  for (const Field<P>& f : table)
    if (!f.control.empty() && f.control == control) return &f;
  return nullptr;
}

// One help row: "--min-score N" and its text with the default in brackets.
struct HelpRow {
  std::string left, text;
};
template <class P>
std::vector<HelpRow> helpRows(const FieldTable<P>& table) {
  std::vector<HelpRow> rows;
  for (const Field<P>& f : table) {
    if (f.option.empty()) continue;
    HelpRow r{f.option + (f.takesValue() ? " " + f.value : std::string()), f.help};
    const std::string d = f.isBox() && f.shownDefault.empty() ? std::string() : f.defaultText();
    if (!d.empty()) r.text += " [" + d + "]";
    rows.push_back(std::move(r));
  }
  return rows;
}

// The rows as aligned columns, two blanks in, the texts in one column; a text with line breaks
// continues in that column.
std::string formatHelpRows(const std::vector<HelpRow>& rows);

}  // namespace tavelon
