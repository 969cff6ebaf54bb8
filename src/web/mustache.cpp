/*
 * Compiles template text into a tree of nodes once and renders that tree against a View as often
 * as needed. Parser scans the text, emitting text runs, line breaks, variables, comments and
 * sections, and nests section children through a stack of open child lists. Renderer walks the
 * tree, resolves names through a stack of contexts, HTML-escapes variables unless told otherwise,
 * and drops lines that hold only section tags and spaces. Parse must succeed before Render, and
 * partial and set-delimiter tags fail the parse.
 */
#include "web/mustache.h"

#include <utility>

#include "web/view_helpers.h"

namespace chorwell {

// A name as a tag writes it: "." (the current item), one word, or words joined by dots.
struct Name {
  bool current = false;
  std::vector<std::string> parts;
};

struct MustacheTemplate::Node {
  enum class Kind { Text, LineBreak, Variable, Section, Comment };
  Kind kind = Kind::Text;
  // For LineBreak this holds the break exactly as written, "\n", "\r" or "\r\n".
  std::string text;        // Text and LineBreak
  Name name;               // Variable and Section
  bool escaped = true;     // Variable
  bool inverted = false;   // Section
  std::vector<Node> children;  // Section
};

namespace {

using Node = MustacheTemplate::Node;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// "a.b.c" gives parts a, b, c. Empty text gives one empty part, and "a..b" gives an empty middle
// part, which later finds nothing.
Name ParseName(std::string_view text) {
  Name name;
  if (text == ".") {
    name.current = true;
    return name;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    name.parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return name;
}

class Parser {
 public:
  explicit Parser(std::string_view input) : in_(input) {}

  Result<std::vector<Node>> Run() {
    // Only the innermost list is ever appended to, so each pointer to an outer node's children
    // stays valid until its section closes.
    std::vector<std::vector<Node>*> open{&root_};
    std::vector<std::string> openNames;
    std::size_t pos = 0;
    std::string text;
    const auto flushText = [&] {
      if (text.empty()) return;
      Node n;
      n.text = std::move(text);
      open.back()->push_back(std::move(n));
      text.clear();
    };
    while (pos < in_.size()) {
      if (in_.compare(pos, 2, "{{") != 0) {
        const char c = in_[pos];
        if (c == '\n' || c == '\r') {
          flushText();
          Node n;
          n.kind = Node::Kind::LineBreak;
          // "\r\n" becomes one LineBreak node holding both characters, so rendering reproduces it
          // unchanged.
          const std::size_t length = c == '\r' && pos + 1 < in_.size() && in_[pos + 1] == '\n' ? 2 : 1;
          n.text = std::string(in_.substr(pos, length));
          open.back()->push_back(std::move(n));
          pos += length;
        } else {
          text += c;
          ++pos;
        }
        continue;
      }
      flushText();
      const std::size_t tagStart = pos;
      std::size_t contents = pos + 2;
      const bool triple = tagStart != in_.size() - 2 && contents < in_.size() && in_[contents] == '{';
      if (triple) ++contents;
      const std::string_view closing = triple ? "}}}" : "}}";
      const std::size_t end = in_.find(closing, contents);
      if (end == std::string_view::npos) return Fail("Unclosed tag at " + std::to_string(tagStart));
      // Spaces inside a tag are ignored, so "{{ name }}" equals "{{name}}".
      const std::string_view body = Trimmed(in_.substr(contents, end - contents));
      pos = end + closing.size();

      Node n;
      n.kind = Node::Kind::Variable;
      if (triple) {
        n.escaped = false;
        n.name = ParseName(body);
        open.back()->push_back(std::move(n));
        continue;
      }
      const char sigil = body.empty() ? '\0' : body.front();
      // For "{{# items }}" the sigil is '#' and rest is "items".
      const std::string_view rest = body.empty() ? body : Trimmed(body.substr(1));
      switch (sigil) {
        case '#':
        case '^':
          n.kind = Node::Kind::Section;
          n.inverted = sigil == '^';
          n.name = ParseName(rest);
          open.back()->push_back(std::move(n));
          open.push_back(&open.back()->back().children);
          // The name is kept as written so the closing tag must repeat it exactly. "{{#a.b}}"
          // closes only with "{{/a.b}}".
          openNames.emplace_back(rest);
          break;
        case '/':
          if (openNames.empty()) return Fail("Unopened section \"" + std::string(rest) + "\" at " + std::to_string(tagStart));
          // Closing an inner name while another section is innermost, as in "{{#a}}{{#b}}{{/a}}",
          // fails here.
          if (openNames.back() != rest) return Fail("Unclosed section \"" + openNames.back() + "\"");
          open.pop_back();
          openNames.pop_back();
          break;
        case '&':
          n.escaped = false;
          n.name = ParseName(rest);
          open.back()->push_back(std::move(n));
          break;
        case '!':
          n.kind = Node::Kind::Comment;
          open.back()->push_back(std::move(n));
          break;
        case '>':
          return Fail("partial \"" + std::string(rest) + "\" was not spliced in");
        case '=':
          return Fail("set-delimiter tags are not supported (at " + std::to_string(tagStart) + ")");
        default:
          n.name = ParseName(body);
          open.back()->push_back(std::move(n));
      }
    }
    flushText();
    if (!openNames.empty()) return Fail("Unclosed section \"" + openNames.back() + "\"");
    return std::move(root_);
  }

 private:
  std::string_view in_;
  std::vector<Node> root_;
};

// One rendering: the output, the start of the current line in it, whether a section tag
// appeared on that line, and the stack of contexts (innermost last).
class Renderer {
 public:
  // lineStart_ starts at the current end of out, so rendering can append to existing text and line
  // removal never cuts into it.
  Renderer(std::string& out, const View& root) : out_(out), lineStart_(out.size()) { stack_.push_back(&root); }

  void Nodes(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) Render(n);
  }

  // The last line has no line break of its own.
  void Finish() { EndLine(""); }

 private:
  void Render(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Text:
        out_ += n.text;
        break;
      case Node::Kind::LineBreak:
        EndLine(n.text);
        break;
      case Node::Kind::Variable:
        // Missing names and values that are not strings render nothing.
        if (const View* v = Find(n.name); v != nullptr && v->is_string()) {
          if (n.escaped) {
            AppendHtmlEscaped(out_, v->string_value());
          } else {
            out_ += v->string_value();
          }
        }
        break;
      case Node::Kind::Section:
        Section(n);
        break;
      case Node::Kind::Comment:
        break;
    }
  }

  void Section(const Node& n) {
    const View* v = Find(n.name);
    // A missing name, false or an empty list counts as empty. A normal section renders when not
    // empty, and an inverted one only when empty.
    const bool empty = v == nullptr || v->is_false() || v->is_empty_list();
    if (empty != n.inverted) return;
    if (v != nullptr && v->is_list() && !v->is_empty_list()) {
      // A three-item list renders the children three times, with each item pushed as the innermost
      // context.
      for (const View& item : v->list_value()) Within(&item, n.children);
    } else {
      // For an inverted section v is often null, and then no context is pushed.
      Within(v, n.children);
    }
  }

  // The children once, with context pushed when there is one; the section's tags count
  // as tags on the lines where they stand.
  void Within(const View* context, const std::vector<Node>& children) {
    // Set both before and after the children, so the lines holding the opening tag and the closing
    // tag both qualify for removal.
    sectionTag_ = true;
    if (context != nullptr) stack_.push_back(context);
    Nodes(children);
    if (context != nullptr) stack_.pop_back();
    sectionTag_ = true;
  }

  void EndLine(std::string_view lineBreak) {
    // A line with a section tag and nothing else but spaces or tabs vanishes with its break. "
    // {{#a}}\n" leaves no output.
    if (sectionTag_ && OnlySpaces()) {
      out_.resize(lineStart_);
    } else {
      out_ += lineBreak;
    }
    lineStart_ = out_.size();
    sectionTag_ = false;
  }

  bool OnlySpaces() const {
    for (std::size_t i = lineStart_; i < out_.size(); ++i) {
      if (out_[i] != ' ' && out_[i] != '\t') return false;
    }
    return true;
  }

  // The whole dotted path is tried in each context from innermost outward. A context missing any
  // part defers to the next outer one, and "." is the innermost context itself.
  const View* Find(const Name& name) const {
    if (name.current) return stack_.back();
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      const View* v = *it;
      for (const std::string& part : name.parts) {
        v = v->get(part);
        if (v == nullptr) break;
      }
      if (v != nullptr) return v;
    }
    return nullptr;
  }

  std::string& out_;
  std::size_t lineStart_;
  bool sectionTag_ = false;
  std::vector<const View*> stack_;
};

// Counts the literal text of text and line break nodes at every depth. Parse doubles it into
// sizeHint_.
std::size_t TextSize(const std::vector<Node>& nodes) {
  std::size_t size = 0;
  for (const Node& n : nodes) size += n.text.size() + TextSize(n.children);
  return size;
}

}  // namespace

MustacheTemplate::MustacheTemplate() = default;
MustacheTemplate::MustacheTemplate(MustacheTemplate&&) noexcept = default;
MustacheTemplate& MustacheTemplate::operator=(MustacheTemplate&&) noexcept = default;
MustacheTemplate::~MustacheTemplate() = default;

Result<MustacheTemplate> MustacheTemplate::Parse(std::string_view text) {
  auto nodes = Parser(text).Run();
  if (!nodes) return std::unexpected(nodes.error());
  MustacheTemplate t;
  t.nodes_ = std::move(*nodes);
  t.sizeHint_ = TextSize(t.nodes_) * 2;
  return t;
}

void MustacheTemplate::Render(const View& data, std::string& out) const {
  Renderer r(out, data);
  r.Nodes(nodes_);
  r.Finish();
}

}  // namespace chorwell
