// The program: the GTK window when there is a display, headless otherwise.
#include "corvane/ui/gtk.hpp"
#include "../jitterMain.hpp"
#include "qmx/heap_policy.hpp"

int main(int argc, char** argv) {
    // Record-scale blocks reuse the pages of the previous ones.
    qmx::KeepReleasedPages();
    corvane::ui::UseGtkBackend();
    return corvane::app::corvane_main(argc, argv);
}
