// The program: the GTK window when there is a display, headless otherwise.
#include "corvane/ui/gtk.hpp"
#include "jitterMain.hpp"

int main(int argc, char** argv) {
    corvane::ui::UseGtkBackend();
    return corvane::app::corvane_main(argc, argv);
}
