// The unit access program's icon (icon resource 128): a globe over a print
// server. Needs the GUI application.
#pragma once

#include <QIcon>

QIcon discover_icon();
