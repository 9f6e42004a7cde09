// Entry point of the oconf command.
#include "ApplicationMain.h"
#include "Oconf.h"

int main(int argc, char** argv) {
    return Ardeno::runApplication<Ardeno::Oconf>(argc, argv);
}
