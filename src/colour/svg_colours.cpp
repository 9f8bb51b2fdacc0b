/* Colour values in an SVG's text: a small scanner of XML tags and CSS that
   looks only where a colour can be, and rewrites only the colour tokens. */
#include "colour/svg_colours.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour/css_colours.h"
#include "util/glib_holders.h"

namespace {

/* The properties whose values are colours (custom properties too). */
const char *const colour_properties[] = {"fill",        "stroke",           "stop-color",
                                         "flood-color", "lighting-color",   "color",
                                         "solid-color", "background-color", "background"};

bool is_colour_property(const std::string &name)
{
  if (g_str_has_prefix(name.c_str(), "--")) return true;
  for (const char *property : colour_properties)
    if (g_ascii_strcasecmp(property, name.c_str()) == 0) return true;
  return false;
}

// Bytes from 0x80 up are parts of UTF-8 characters and belong to a name. The cast is needed where
// char is signed: there such a byte is negative and would never pass the comparison.
bool is_name_char(char c)
{
  return g_ascii_isalnum(c) || c == '-' || c == '_' || (unsigned char)c >= 0x80;
}

bool is_name_start(char c)
{
  return g_ascii_isalpha(c) || c == '_' || (unsigned char)c >= 0x80;
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

int hex_value(char c)
{
  return g_ascii_xdigit_value(c);
}

std::string hex_text(guint32 rgb, bool upper)
{
  char text[8];
  g_snprintf(text, sizeof text, upper ? "#%06X" : "#%06x", rgb & 0xffffff);
  return text;
}

/* A number as CSS writes it, without a trailing ".0". */
std::string number_text(double value, int decimals)
{
  // g_ascii_formatd writes a decimal point in any locale; a comma would split one CSS number in
  // two. 120.0 comes out as "120", and 33.3 as it is.
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, decimals ? "%.1f" : "%.0f", value);
  std::string out = text;
  // Zeros are stripped only after a point: a plain "100" must not shrink to "1".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out == "-0" ? "0" : out;
}

/* One number of a colour function's arguments, with its unit. */
struct Argument {
  size_t begin = 0, end = 0; /* the number itself */
  double value = 0;
  std::string unit; /* "%", "deg" or "" */
};

// A percentage is of 255, so 50% gives 127.5, which pack() rounds to 128. Values out of range are
// clamped: 300 counts as 255 and -5 as 0.
double to_channel(const Argument &arg)
{
  double v = arg.unit == "%" ? arg.value * 255.0 / 100.0 : arg.value;
  return std::clamp(v, 0.0, 255.0);
}

guint32 pack(double r, double g, double b)
{
  auto byte = [](double v) { return guint32(std::lround(std::clamp(v, 0.0, 255.0))); };
  return byte(r) << 16 | byte(g) << 8 | byte(b);
}

/* Rewrites the colour tokens of one text; everything between them is copied. */
class Rewriter {
 public:
  Rewriter(const std::string &in, const ColourFunction &map) : in_(in), map_(map) {}

  // Appends what follows the last replaced token, which is the whole text if nothing was replaced.
  // The result is moved out, so this is called once, after the scan.
  std::string finish()
  {
    out_.append(in_, copied_, std::string::npos);
    return std::move(out_);
  }

  void scan_document();

 private:
  // Gives the end of the text where the mark is missing, so that an unclosed construct runs to the
  // end and callers can add the mark's length and clamp, without npos wrapping round.
  size_t find(const char *what, size_t from) const
  {
    size_t at = in_.find(what, from);
    return at == std::string::npos ? in_.size() : at;
  }
  bool at(size_t i, const char *what) const { return in_.compare(i, strlen(what), what) == 0; }
  // Copies the untouched text since the last replacement, then the new token. Calls must come in
  // text order and without overlap: with begin before copied_ the unsigned length would wrap
  // round.
  void replace(size_t begin, size_t end, const std::string &text)
  {
    out_.append(in_, copied_, begin - copied_);
    out_ += text;
    copied_ = end;
  }

  size_t skip_string(size_t i, size_t end) const;
  size_t skip_comment(size_t i, size_t end) const;
  size_t closing_paren(size_t open, size_t end) const;
  size_t closing_brace(size_t open, size_t end) const;
  size_t start_tag(size_t i);

  void scan_value(size_t begin, size_t end);
  void scan_declarations(size_t begin, size_t end);
  void scan_sheet(size_t begin, size_t end, int depth = 0);
  void map_hex(size_t begin, size_t end);
  void map_function(const std::string &name, size_t open, size_t close);

  const std::string &in_;
  const ColourFunction &map_;
  std::string out_;
  size_t copied_ = 0;
};

// Expects i on the opening quote and returns the position after the closing one. A backslash hides
// the next character, so an escaped quote does not end the string; min keeps an unclosed string,
// or a backslash at its end, within end.
size_t Rewriter::skip_string(size_t i, size_t end) const
{
  char quote = in_[i];
  for (++i; i < end && in_[i] != quote; ++i)
    if (in_[i] == '\\') ++i;
  return std::min(i + 1, end);
}

// The search starts after the two opening characters, so that their star cannot also serve as the
// start of the closing mark. An unclosed comment lasts until end.
size_t Rewriter::skip_comment(size_t i, size_t end) const
{
  for (size_t k = i + 2; k + 1 < end; ++k)
    if (in_[k] == '*' && in_[k + 1] == '/') return k + 2;
  return end;
}

// Expects open on a "(" and returns its partner, or end if there is none. Parentheses in strings
// do not count, so url("a)b") closes at its last character.
size_t Rewriter::closing_paren(size_t open, size_t end) const
{
  int depth = 0;
  for (size_t i = open; i < end;) {
    char c = in_[i];
    if (c == '"' || c == '\'') {
      i = skip_string(i, end);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
    ++i;
  }
  return end;
}

size_t Rewriter::closing_brace(size_t open, size_t end) const
{
  int depth = 0;
  for (size_t i = open; i < end;) {
    char c = in_[i];
    if (c == '"' || c == '\'') {
      i = skip_string(i, end);
      continue;
    }
    if (c == '/' && i + 1 < end && in_[i + 1] == '*') {
      i = skip_comment(i, end);
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) return i;
    ++i;
  }
  return end;
}

// Expects a "#" at begin and 3, 4, 6 or 8 hex digits up to end, which scan_value has checked. A
// colour that maps to itself is not rewritten, so "#F80" keeps its short form.
void Rewriter::map_hex(size_t begin, size_t end)
{
  size_t digits = end - begin - 1;
  guint32 rgb = 0;
  std::string alpha;
  bool upper = false;
  for (size_t i = begin + 1; i < end; ++i) upper |= g_ascii_isupper(in_[i]);
  if (digits == 3 || digits == 4) {
    // A short digit stands for two alike, and 17 times the digit is that pair: "#f80" gives
    // 0xff8800. The alpha is doubled as text because the new token has six colour digits: "#f808"
    // ends in "88".
    for (size_t k = 0; k < 3; ++k) rgb = rgb << 8 | guint32(hex_value(in_[begin + 1 + k]) * 17);
    if (digits == 4) alpha.assign(2, in_[begin + 4]);
  } else {
    for (size_t k = 0; k < 3; ++k)
      rgb = rgb << 8 |
            guint32(hex_value(in_[begin + 1 + 2 * k]) << 4 | hex_value(in_[begin + 2 + 2 * k]));
    if (digits == 8) alpha = in_.substr(begin + 7, 2);
  }
  guint32 mapped = map_(rgb) & 0xffffff;
  if (mapped != rgb) replace(begin, end, hex_text(mapped, upper) + alpha);
}

/* rgb(), rgba(), hsl() and hsla(): each channel's number is rewritten in
   place, in its own unit; the separators and the alpha stay as written. */
void Rewriter::map_function(const std::string &name, size_t open, size_t close)
{
  std::vector<Argument> args;
  for (size_t i = open + 1; i < close;) {
    char c = in_[i];
    if (g_ascii_isdigit(c) || c == '.' || c == '-' || c == '+') {
      Argument arg;
      arg.begin = i;
      char *stop = nullptr;
      /* a number is short: the rest of a long list is not copied for it */
      std::string rest = in_.substr(i, std::min<size_t>(close - i, 64));
      arg.value = g_ascii_strtod(rest.c_str(), &stop);
      if (stop == rest.c_str()) return;
      // The number ends here and its unit is read after it. Only the range from begin to end is
      // replaced later, so "50%" keeps its "%".
      i += stop - rest.c_str();
      arg.end = i;
      while (i < close && (is_name_char(in_[i]) || in_[i] == '%')) arg.unit += in_[i++];
      args.push_back(arg);
      if (args.size() > 4) return;
    } else if (is_space(c) || c == ',' || c == '/') {
      ++i;
    } else {
      return; /* var(), calc() and the like: not a colour written out */
    }
  }
  if (args.size() < 3) return;
  const bool hsl = name == "hsl" || name == "hsla";
  guint32 rgb;
  if (hsl) {
    // The hue must be bare or in deg and the other two in percent; any other unit leaves the whole
    // function as written rather than misread.
    if (!(args[0].unit.empty() || args[0].unit == "deg") || args[1].unit != "%" ||
        args[2].unit != "%")
      return;
    double channels[3];
    hsl_to_rgb(args[0].value, std::clamp(args[1].value / 100, 0.0, 1.0),
               std::clamp(args[2].value / 100, 0.0, 1.0), channels);
    rgb = pack(channels[0] * 255, channels[1] * 255, channels[2] * 255);
  } else {
    for (int k = 0; k < 3; ++k)
      if (!(args[k].unit.empty() || args[k].unit == "%")) return;
    rgb = pack(to_channel(args[0]), to_channel(args[1]), to_channel(args[2]));
  }
  guint32 mapped = map_(rgb) & 0xffffff;
  if (mapped == rgb) return;
  std::string texts[3];
  if (hsl) {
    double h, s, l;
    rgb_to_hsl(mapped, h, s, l);
    texts[0] = number_text(h, 1);
    texts[1] = number_text(s * 100, 1);
    texts[2] = number_text(l * 100, 1);
  } else {
    for (int k = 0; k < 3; ++k) {
      guint32 byte = (mapped >> (16 - 8 * k)) & 0xff;
      // One decimal is enough for a percentage to come back to the same byte: 128 is written 50.2,
      // which reads as 128.01 and rounds to 128.
      texts[k] = args[k].unit == "%" ? number_text(byte * 100.0 / 255.0, 1) : number_text(byte, 0);
    }
  }
  for (int k = 0; k < 3; ++k) replace(args[k].begin, args[k].end, texts[k]);
}

// Walks a value token by token, each taken whole, so that a part of a longer word, string or
// number is not read as a colour. The tokens are met in text order, as replace() needs.
void Rewriter::scan_value(size_t begin, size_t end)
{
  for (size_t i = begin; i < end;) {
    char c = in_[i];
    if (c == '&') {
      /* a character reference: its digits are no colour */
      size_t semi = i + 1;
      while (semi < end && in_[semi] != ';') ++semi;
      i = std::min(semi + 1, end);
    } else if (c == '"' || c == '\'') {
      i = skip_string(i, end);
    } else if (c == '/' && i + 1 < end && in_[i + 1] == '*') {
      i = skip_comment(i, end);
    } else if (c == '#') {
      size_t j = i + 1;
      while (j < end && g_ascii_isxdigit(in_[j])) ++j;
      size_t digits = j - i - 1;
      // A hex colour must end where its digits end: "#abcxyz" is a name, although it begins with
      // three hex digits. The rest of it is passed over below, so that it is not read as a
      // keyword.
      bool whole = j >= end || !is_name_char(in_[j]);
      if (whole && (digits == 3 || digits == 4 || digits == 6 || digits == 8)) map_hex(i, j);
      while (j < end && is_name_char(in_[j])) ++j;
      i = j;
    } else if (is_name_start(c) || (c == '-' && i + 1 < end && is_name_start(in_[i + 1]))) {
      size_t j = i + 1;
      while (j < end && is_name_char(in_[j])) ++j;
      std::string word = in_.substr(i, j - i);
      if (j < end && in_[j] == '(') {
        size_t close = closing_paren(j, end);
        GCharPtr lower(g_ascii_strdown(word.c_str(), -1));
        std::string name = lower.get();
        if (close < end && (name == "rgb" || name == "rgba" || name == "hsl" || name == "hsla"))
          map_function(name, j, close);
        /* url(#id) and every other function are left as they are */
        i = std::min(close + 1, end);
        continue;
      }
      guint32 rgb;
      if (named_colour(word, rgb)) {
        guint32 mapped = map_(rgb) & 0xffffff;
        if (mapped != rgb) replace(i, j, hex_text(mapped, false));
      }
      i = j;
    } else if (g_ascii_isdigit(c) || c == '.') {
      /* a number with its unit ("2px", "1e3") */
      size_t j = i + 1;
      while (j < end && (is_name_char(in_[j]) || in_[j] == '.')) ++j;
      i = j;
    } else {
      ++i;
    }
  }
}

/* "name: value; name: value" of a style attribute or a rule. */
void Rewriter::scan_declarations(size_t begin, size_t end)
{
  for (size_t i = begin; i < end;) {
    char c = in_[i];
    if (is_space(c) || c == ';') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < end && in_[i + 1] == '*') {
      i = skip_comment(i, end);
      continue;
    }
    size_t name_begin = i;
    while (i < end && in_[i] != ':' && in_[i] != ';') ++i;
    if (i >= end || in_[i] == ';') continue;
    size_t name_end = i;
    while (name_end > name_begin && is_space(in_[name_end - 1])) --name_end;
    std::string name = in_.substr(name_begin, name_end - name_begin);
    size_t value_begin = ++i;
    // A semicolon inside parentheses or a string belongs to the value, as in
    // url(data:image/png;base64,...), so only one at depth 0 ends it. A stray ")" is ignored, as a
    // depth below 0 would hide the real end.
    int depth = 0;
    while (i < end) {
      char v = in_[i];
      if (v == '"' || v == '\'') {
        i = skip_string(i, end);
        continue;
      }
      if (v == '/' && i + 1 < end && in_[i + 1] == '*') {
        i = skip_comment(i, end);
        continue;
      }
      if (v == '(') ++depth;
      if (v == ')' && depth > 0) --depth;
      if (v == ';' && depth == 0) break;
      ++i;
    }
    if (is_colour_property(name)) scan_value(value_begin, i);
  }
}

/* A style sheet: the declarations inside each rule's braces, and the rules
   inside at-rules such as @media (nested a few deep; deeper is no sheet a
   renderer reads, and is left as it is). */
void Rewriter::scan_sheet(size_t begin, size_t end, int depth)
{
  if (depth > 8) return;
  for (size_t i = begin; i < end;) {
    char c = in_[i];
    if (c == '"' || c == '\'') {
      i = skip_string(i, end);
    } else if (c == '/' && i + 1 < end && in_[i + 1] == '*') {
      i = skip_comment(i, end);
    } else if (c == '{') {
      // Text outside braces is passed over, so an id selector such as "#abc" is not taken for a
      // colour. An unclosed block runs to end.
      size_t close = closing_brace(i, end);
      bool nested = false;
      // One inner brace, outside strings and comments, is enough for the block to be scanned as a
      // sheet of its own; without one it holds plain declarations.
      for (size_t k = i + 1; k < close && !nested;) {
        if (in_[k] == '"' || in_[k] == '\'') {
          k = skip_string(k, close);
          continue;
        }
        if (in_[k] == '/' && k + 1 < close && in_[k + 1] == '*') {
          k = skip_comment(k, close);
          continue;
        }
        nested = in_[k] == '{';
        ++k;
      }
      if (nested)
        scan_sheet(i + 1, close, depth + 1);
      else
        scan_declarations(i + 1, close);
      i = std::min(close + 1, end);
    } else {
      ++i;
    }
  }
}

std::string local_name(const std::string &name)
{
  size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

/* One start tag from its "<": its colour attributes are scanned, and the
   sheet of a <style> element; returns where the scan goes on. */
size_t Rewriter::start_tag(size_t i)
{
  const size_t size = in_.size();
  size_t j = i + 1;
  while (j < size && !is_space(in_[j]) && in_[j] != '>' && in_[j] != '/') ++j;
  const std::string element = in_.substr(i + 1, j - i - 1);
  bool closed = false;
  while (j < size) {
    while (j < size && is_space(in_[j])) ++j;
    if (j >= size) break;
    if (in_[j] == '>') {
      ++j;
      break;
    }
    if (in_[j] == '/') {
      closed = true;
      ++j;
      continue;
    }
    size_t name_begin = j;
    while (j < size && !is_space(in_[j]) && in_[j] != '=' && in_[j] != '>' && in_[j] != '/') ++j;
    std::string name = in_.substr(name_begin, j - name_begin);
    while (j < size && is_space(in_[j])) ++j;
    if (j >= size || in_[j] != '=') continue;
    ++j;
    while (j < size && is_space(in_[j])) ++j;
    if (j >= size || (in_[j] != '"' && in_[j] != '\'')) continue;
    char quote = in_[j];
    size_t value_begin = j + 1;
    // The value ends only at the quote that opened it, so a ">" or the other kind of quote inside
    // it does not end the tag.
    size_t value_end = in_.find(quote, value_begin);
    if (value_end == std::string::npos) value_end = size;
    /* namespaced attributes (an editor's page colour) are not drawn */
    if (name == "style")
      scan_declarations(value_begin, value_end);
    else if (name.find(':') == std::string::npos && is_colour_property(name) &&
             !g_str_has_prefix(name.c_str(), "--"))
      scan_value(value_begin, value_end);
    j = std::min(value_end + 1, size);
  }
  // A self-closed style element has no sheet; without this test the search would run on to a later
  // end tag and take the markup between for CSS.
  if (!closed && local_name(element) == "style") {
    // The end tag is sought with the prefix the start tag had. A CDATA mark around the rules needs
    // no special care, as scan_sheet passes over text outside braces.
    size_t close = find(("</" + element).c_str(), j);
    scan_sheet(j, close);
    return close;
  }
  return j;
}

// The test for a DOCTYPE must come after those for comments and CDATA, which begin with the same
// two characters. Each branch moves i beyond the "<" it found, so the loop ends, and clamping to
// size keeps an unclosed construct in range.
void Rewriter::scan_document()
{
  const size_t size = in_.size();
  size_t i = 0;
  while ((i = in_.find('<', i)) != std::string::npos) {
    if (at(i, "<!--")) {
      i = std::min(find("-->", i + 4) + 3, size);
    } else if (at(i, "<![CDATA[")) {
      i = std::min(find("]]>", i + 9) + 3, size);
    } else if (at(i, "<?")) {
      i = std::min(find("?>", i + 2) + 2, size);
    } else if (at(i, "<!")) {
      /* a DOCTYPE, with its internal subset */
      size_t gt = find(">", i), bracket = find("[", i);
      // The internal subset holds declarations with a ">" of their own, so a bracket before the
      // first ">" moves the search beyond the "]".
      if (bracket < gt) gt = find(">", find("]", bracket));
      i = std::min(gt + 1, size);
    } else if (at(i, "</")) {
      i = std::min(find(">", i) + 1, size);
    } else {
      i = start_tag(i);
    }
  }
}

}  // namespace

// The scan leads from start tags to attributes and sheets, then to declarations and single values,
// where each colour found goes through map, even one that map leaves as it is.
std::string map_svg_colours(const std::string &svg, const ColourFunction &map)
{
  Rewriter rewriter(svg, map);
  rewriter.scan_document();
  return rewriter.finish();
}

// Screens the token by its shape, then lets the scanner work out a hex or function value. Alpha is
// dropped: "#f808" gives 0xff8800. rgb may have been written even when the result is false.
bool parse_css_colour(const std::string &text, guint32 &rgb)
{
  size_t first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string::npos) return false;
  size_t last = text.find_last_not_of(" \t\n\r\f");
  const std::string token = text.substr(first, last - first + 1);
  if (token[0] == '#') {
    size_t digits = token.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return false;
    for (size_t i = 1; i < token.size(); ++i)
      if (!g_ascii_isxdigit(token[i])) return false;
  } else if (token.back() == ')') {
    size_t open = token.find('(');
    if (open == std::string::npos || token.find(')') != token.size() - 1) return false;
    GCharPtr name(g_ascii_strdown(token.substr(0, open).c_str(), open));
    if (strcmp(name.get(), "rgb") && strcmp(name.get(), "rgba") && strcmp(name.get(), "hsl") &&
        strcmp(name.get(), "hsla"))
      return false;
  } else {
    return named_colour(token, rgb);
  }
  /* the token read as the scanner reads it in a fill */
  int colours = 0;
  map_svg_colours("<g fill=\"" + token + "\"/>", [&](guint32 colour) {
    rgb = colour;
    ++colours;
    return colour;
  });
  // A form the scanner declines, such as rgb(1, 2) with a channel missing, never reaches the
  // callback and leaves the count at 0. Quotes and markup characters are refused because they
  // could end the attribute built around the token.
  return colours == 1 && token.find_first_of("\"<>&") == std::string::npos;
}
