// layout-dump: prints the window definition, its pages and the wiring table as one JSON
// document (UTF-8) on standard output, for tools that check or draw the layout.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/events.h"
#include "app/window_definition.h"
#include "base/encoding.h"

namespace {

using sb::ControlDef;

// Maps each kind to the name written in a control's "kind" member; any value outside the listed
// cases comes out as "?".
std::string_view KindName(sb::Kind kind) {
  switch (kind) {
    case sb::Kind::Window:
      return "window";
    case sb::Kind::PushButton:
      return "push-button";
    case sb::Kind::Label:
      return "label";
    case sb::Kind::TransparentLabel:
      return "transparent-label";
    case sb::Kind::PictureBox:
      return "picture-box";
    case sb::Kind::ListBox:
      return "list-box";
    case sb::Kind::Slider:
      return "slider";
    case sb::Kind::TabControl:
      return "tab-control";
    case sb::Kind::MediaPlayer:
      return "media-player";
    case sb::Kind::FileDialog:
      return "file-dialog";
  }
  return "?";
}

// Gives the "image" member of picture boxes, with "?" for any value outside the listed cases.
std::string_view ImageName(sb::Image image) {
  switch (image) {
    case sb::Image::None:
      return "none";
    case sb::Image::Banner:
      return "banner";
    case sb::Image::Badge:
      return "badge";
  }
  return "?";
}

// Fixes the order of each control's "events" array: a control's events are written in this order
// whatever order they were set in, and an event missing from this list is never written.
constexpr sb::Event kEvents[] = {sb::Event::Click, sb::Event::DoubleClick,
                                 sb::Event::PositionChanged, sb::Event::MouseDown,
                                 sb::Event::MouseUp};

// Writes one JSON document; commas between members and elements are placed for the caller.
class JsonWriter {
 public:
  // The document so far, without a trailing line break; Dump adds one.
  const std::string& text() const { return out_; }

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The key of the next member of the current object.
  void Key(std::string_view key) {
    Element();
    Quote(key);
    out_ += ':';
    afterKey_ = true;
  }

  void Int(int v) {
    Element();
    out_ += std::to_string(v);
  }
  void Bool(bool v) {
    Element();
    out_ += v ? "true" : "false";
  }
  // A UTF-8 text.
  void String(std::string_view utf8) {
    Element();
    Quote(utf8);
  }
  // A program text (GBK).
  void Gbk(std::string_view gbk) { String(sb::GbkToUtf8(gbk)); }

  void Member(std::string_view key, int v) {
    Key(key);
    Int(v);
  }
  void Member(std::string_view key, bool v) {
    Key(key);
    Bool(v);
  }
  void Member(std::string_view key, const char*) = delete;  // would turn into a bool
  void Member(std::string_view key, std::string_view utf8) {
    Key(key);
    String(utf8);
  }
  void GbkMember(std::string_view key, std::string_view gbk) {
    Key(key);
    Gbk(gbk);
  }

 private:
  // Writes a UTF-8 text as a JSON string, escaping quotes, backslashes and control bytes.
  void Quote(std::string_view utf8) {
    out_ += '"';
    for (char ch : utf8) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ += buf;
          } else {
            out_ += ch;
          }
      }
    }
    out_ += '"';
  }

  // Before a value or a key: a comma after the previous element of the same level, and a
  // line break between the rows of the top-level arrays.
  void Element() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (depth_ > 0) {
      if (hasElement_[depth_]) out_ += ',';
      if (depth_ == 2 && isArray_[depth_]) out_ += '\n';
      hasElement_[depth_] = true;
    }
  }
  // Element runs before depth_ rises, so the comma before a nested object or array is counted at
  // the parent's level; the new level starts with no element.
  void Open(char bracket) {
    Element();
    out_ += bracket;
    ++depth_;
    hasElement_[depth_] = false;
    isArray_[depth_] = bracket == '[';
  }
  // Writes no comma and calls no Element, so a closing bracket never follows a comma, and an empty
  // array comes out as [].
  void Close(char bracket) {
    --depth_;
    out_ += bracket;
  }

  std::string out_;
  std::array<bool, 8> hasElement_{};  // per level: an element was written
  std::array<bool, 8> isArray_{};
  int depth_ = 0;
  bool afterKey_ = false;
};

// The window's caption is its text field; the font height is the window's font, not that of any
// single control.
void WriteWindow(JsonWriter& w, const ControlDef& c) {
  w.BeginObject();
  w.GbkMember("name", c.name);
  w.GbkMember("caption", c.text);
  w.Member("left", c.left);
  w.Member("top", c.top);
  w.Member("width", c.width);
  w.Member("height", c.height);
  w.Member("fontHeight", c.font.height);  // of every push button and label
  w.EndObject();
}

void WriteControl(JsonWriter& w, const ControlDef& c) {
  w.BeginObject();
  w.GbkMember("name", c.name);
  w.Member("kind", KindName(c.kind));
  // The client area is written as the string "window"; any other container is written as its
  // number.
  if (c.container == sb::kClientArea) {
    w.Member("container", std::string_view("window"));
  } else {
    w.Member("container", c.container);
  }
  w.Member("left", c.left);
  w.Member("top", c.top);
  w.Member("width", c.width);
  w.Member("height", c.height);
  w.Member("visible", c.visible);
  w.Member("tabStop", c.tabStop);
  w.Member("cursor", std::string_view(c.cursor == sb::Cursor::Hand ? "hand" : "default"));
  w.GbkMember("text", c.text);
  // "file" appears only for controls with a sound file, so readers must treat it as optional.
  if (!c.soundFile.empty()) w.GbkMember("file", c.soundFile);
  w.Key("events");
  w.BeginArray();
  for (sb::Event e : kEvents) {
    if (c.events.Has(e)) w.String(sb::EventName(e));
  }
  w.EndArray();
  // Only picture boxes, tab controls and list boxes get the extra members, and the last two share
  // the "fontHeight" key for different fonts.
  if (c.kind == sb::Kind::PictureBox) w.Member("image", ImageName(c.image));
  if (c.kind == sb::Kind::TabControl) w.Member("fontHeight", c.tabFont.height);
  if (c.kind == sb::Kind::ListBox) w.Member("fontHeight", c.listBox.font.height);
  w.EndObject();
}

// The "window" member is left out when no main window is defined, while the other three arrays are
// always written, even when empty. Window entries are kept out of "controls", and pages are
// numbered from 1 by the pre-increment.
std::string Dump() {
  JsonWriter w;
  w.BeginObject();
  if (const ControlDef* window = sb::FindControl(sb::names::kMainWindow)) {
    w.Key("window");
    WriteWindow(w, *window);
  }

  w.Key("controls");
  w.BeginArray();
  for (const ControlDef& c : sb::WindowDefinition()) {
    if (c.kind != sb::Kind::Window) WriteControl(w, c);
  }
  w.EndArray();

  w.Key("pages");
  w.BeginArray();
  int page = 0;
  for (const sb::PageDef& p : sb::Pages()) {
    w.BeginObject();
    w.Member("page", ++page);
    w.GbkMember("caption", p.caption);
    w.GbkMember("secondText", p.secondText);
    w.Member("controls", p.controlCount);
    w.EndObject();
  }
  w.EndArray();

  w.Key("wiring");
  w.BeginArray();
  for (const sb::Binding& b : sb::WiringTable()) {
    w.BeginObject();
    w.GbkMember("control", b.control);
    w.Member("event", sb::EventName(b.event));
    w.Member("behaviour", sb::BehaviourName(b.behaviour));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.text() + "\n";
}

}  // namespace

int main() {
  const std::string json = Dump();
  // A short write or a failed flush makes the exit status 1, so a caller can tell that the JSON on
  // standard output is not complete.
  const bool ok = std::fwrite(json.data(), 1, json.size(), stdout) == json.size();
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
