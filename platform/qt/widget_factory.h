// The widgets of the window definition's controls: each made from its definition alone, placed
// on its parent, with its events handed on by control name.
#pragma once

#include <QFont>
#include <QIcon>
#include <functional>
#include <string_view>

#include "app/window_definition.h"

class QWidget;

namespace sb::qt {

// Hands a control's event on; `control` is empty for a release over no control.
using Forward = std::function<void(std::string_view control, Event event)>;

// The font of a definition, in the CJK face that Debian installs (fonts-wqy-microhei).
QFont FontOf(const FontDef& def);

// The window's icon, in every size the program carries.
QIcon ProgramIcon();

// The widget of one control on `parent`, placed, shown as the definition says and named after
// the control; its events go to `forward`. nullptr for the kinds that are not drawn as a child
// widget (the window, the tab control, the media player, the file dialog).
QWidget* MakeWidget(const ControlDef& def, QWidget* parent, const Forward& forward);

}  // namespace sb::qt
