/*
 * Turns a picture written as text into the window icon. The array is in XPM format, which Qt
 * parses at run time, so no image file has to be found or shipped. The program's main hands the
 * function itself to the dialog start, and the pixmap is built when that function is called.
 */
#include "config_app/korrin_icon.h"

#include <QPixmap>

namespace {

// The first string gives width, height, number of colours and characters per pixel: 32 rows of 32
// characters, in 9 colours. Change a row's length, the row count or the palette, and this header
// must agree.
const char* const korrin_xpm[] = {
    "32 32 9 1",
    ". c None",
    "# c #202830",
    "w c #FFFFFF",
    "s c #8090A0",
    "g c #B8C0C8",
    "h c #E0E6EC",
    "G c #30C040",
    "b c #2060C0",
    "B c #103870",
    "................................",
    "................................",
    ".........##############.........",
    ".........#wwwwwwwwwwww#.........",
    ".........#wwwwwwwwwwww#.........",
    ".........#wssssssssssw#.........",
    ".........#wwwwwwwwwwww#.........",
    ".........#wssssssssssw#.........",
    ".........#wwwwwwwwwwww#.........",
    ".........#wssssssssssw#.........",
    ".........#wwwwwwwwwwww#.........",
    "...##########################...",
    "...#hhhhhhhhhhhhhhhhhhhhhhhh#...",
    "...#hhhhhhhhhhhhhhhhhhhhhhhh#...",
    "...#gggggggggggggggggggggggg#...",
    "...#ggg##################ggg#...",
    "...#ggg##################ggg#...",
    "...#gggggggggggggggggggggggg#...",
    "...#gggggggggggggggggg####gg#...",
    "...#gggggggggggggggggg#GG#gg#...",
    "...#gggggggggggggggggg####gg#...",
    "...#gggg################gggg#...",
    "...######wwwwwwwwwwwwww######...",
    "........#wwwwwwwwwwwwww#........",
    "........#wwwwwwwwwwwwww#........",
    "........################........",
    "...............bb...............",
    "...............bb...............",
    "..........############..........",
    "..........#BbbbbbbbbB#..........",
    "..........#BbbbbbbbbB#..........",
    "..........############.........."
};

}  // namespace

// A QPixmap may be built only once the GUI application object exists, so never call this from a
// static initialiser.
QIcon korrin_icon() { return QIcon(QPixmap(korrin_xpm)); }
