// Control events that the platform layers forward to the core by control name.
#pragma once

#include <cstdint>
#include <string_view>

namespace sb {

enum class Event : std::uint8_t {
  Click,            // a push button was clicked (mouse or keyboard)
  DoubleClick,      // an item of a list box was double-clicked
  PositionChanged,  // a slider's position changed
  MouseDown,        // the main mouse button went down over the control
  MouseUp,          // the main mouse button came up over the control it went down on
};

// A set of events, as bound to one control.
class EventSet {
 public:
  constexpr EventSet() = default;
  constexpr EventSet(Event e) : bits_(Bit(e)) {}  // NOLINT: a single event is a set
  constexpr EventSet operator|(EventSet o) const { return EventSet(bits_ | o.bits_); }
  constexpr bool Has(Event e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }

 private:
  constexpr explicit EventSet(std::uint8_t bits) : bits_(bits) {}
  static constexpr std::uint8_t Bit(Event e) { return std::uint8_t(1u << unsigned(e)); }
  std::uint8_t bits_ = 0;
};

constexpr std::string_view EventName(Event e) {
  switch (e) {
    case Event::Click:
      return "click";
    case Event::DoubleClick:
      return "double-click";
    case Event::PositionChanged:
      return "position-changed";
    case Event::MouseDown:
      return "mouse-down";
    case Event::MouseUp:
      return "mouse-up";
  }
  return "?";
}

}  // namespace sb
