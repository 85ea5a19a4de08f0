// kavo: the desktop window over the MUM engine.
#include "KavoApplication.h"

int main(int argc, char* argv[])
{
    return kavo_main(argc, argv);
}
