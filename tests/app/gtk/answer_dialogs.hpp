// Every message dialog the program shows, answered with OK as a person does
// once it is on the screen: what each said and, when asked, what the screen
// showed beside it while it was up.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane_test {

struct Dialogs {
    std::vector<std::string> texts;
    std::vector<std::string> looks;     // what `look` saw, one a dialog
    std::function<std::string()> look;  // called while each dialog is up
    guint source = 0;
    Dialogs() { source = g_timeout_add(30, &Dialogs::Answer, this); }
    ~Dialogs() { g_source_remove(source); }
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;
    void clear() {
        texts.clear();
        looks.clear();
    }
    std::string all() const {
        std::string s;
        for (const std::string& t : texts) s += "\n  \"" + t + "\"";
        return s;
    }
    static gboolean Answer(gpointer self) {
        auto* d = static_cast<Dialogs*>(self);
        GList* all = gtk_window_list_toplevels();
        for (GList* k = all; k; k = k->next) {
            GtkWidget* w = GTK_WIDGET(k->data);
            if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w) ||
                g_object_get_data(G_OBJECT(w), "answered"))
                continue;
            gchar* text = nullptr;
            g_object_get(w, "text", &text, nullptr);
            d->texts.emplace_back(text ? text : "");
            d->looks.push_back(d->look ? d->look() : "");
            g_free(text);
            g_object_set_data(G_OBJECT(w), "answered", w);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
        g_list_free(all);
        return G_SOURCE_CONTINUE;
    }
};

}  // namespace corvane_test
