// zvphoto-draw: the drawing program. The photo program starts it for every drawing it reads or
// draws, hands it the drawing's text on its standard input and takes the size or the picture
// back from its standard output (platform/DrawingChild says how).
#include "DrawingChild.h"

int main(int argc, char** argv) { return DrawingChild::runChild(argc, argv); }
