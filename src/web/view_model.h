// View models: the plain data a page template is rendered from.
//
// A View is a mustache value: an object (named members, in the order they were added), a
// list of views, a text, or a flag. Handlers build one per request from records, with
// every helper result (formatted dates, nl2br markup, percent-encoded URL parts, theme
// colours) already computed, because mustache templates have no functions. Numbers are
// carried as decimal text. Texts and lists are moved in, not copied. Values; no sharing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"
#include "web/themes.h"

namespace chorwell {

class View;
using ViewList = std::vector<View>;

class View {
 public:
  View();  // an empty object
  View(std::string text);
  View(const char* text);
  View(bool flag);
  View(ViewList items);
  View(const View&);
  View(View&&) noexcept;
  View& operator=(const View&);
  View& operator=(View&&) noexcept;
  ~View();

  // The member of that name, added (as an empty object) when missing. A view that is not
  // an object becomes an empty object first.
  View& operator[](std::string_view name);
  // The member of that name; null when there is none or this is not an object.
  const View* get(std::string_view name) const;

  bool is_object() const { return kind_ == Kind::Object; }
  bool is_string() const { return kind_ == Kind::Text; }
  bool is_list() const { return kind_ == Kind::List; }
  bool is_true() const { return kind_ == Kind::True; }
  bool is_false() const { return kind_ == Kind::False; }
  bool is_empty_list() const { return kind_ == Kind::List && items_.empty(); }

  const std::string& string_value() const { return text_; }
  const ViewList& list_value() const { return items_; }

 private:
  struct Member;
  enum class Kind : unsigned char { Object, Text, List, True, False };

  Kind kind_ = Kind::Object;
  std::string text_;
  std::vector<Member> members_;
  ViewList items_;
};

struct View::Member {
  std::string name;
  View value;
};

inline View Num(std::int64_t n) { return View(std::to_string(n)); }
inline View Flag(bool b) { return View(b); }
inline View Text(std::string s) { return View(std::move(s)); }
inline View ListView(ViewList items) { return View(std::move(items)); }

View ConfigView(const BBSConfig& config);
View ColorsView(const ThemeColors& colors);
// The member as pages see it (never the password hash).
View UserView(const User& user);

}  // namespace chorwell
