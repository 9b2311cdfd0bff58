// zul_gui: the touch interface. Everything but the entry lives in the back-end library.
#include "startup.h"

int main(int argc, char **argv)
{
    return gui_startup::run(argc, argv);
}
