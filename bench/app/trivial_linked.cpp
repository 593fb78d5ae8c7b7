// The reference: nothing to do, but the same shared libraries as corvane are
// loaded and bound (analysis library, eye library, GTK and its stack).
#include "brellix/brellix.h"
#include "corvane/ui/gtk.hpp"
#include "velk/velk.h"

int main() {
    corvane::ui::UseGtkBackend();
    return Velk_Status_Message(0) && Brellix_HANDLE_FREE(0) == 12345 ? 1 : 0;
}
