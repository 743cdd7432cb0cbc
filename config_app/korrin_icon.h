// The configuration program's icon (icon resource 128): a print server on
// its network cable. Needs the GUI application.
#pragma once

#include <QIcon>

QIcon korrin_icon();
