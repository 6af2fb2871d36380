/*
 * Shows modal yes/no questions and short fading messages with GTK. confirm() builds a window and
 * keeps its record in open_; a button click, a close request or answer() leads to finish(), which
 * removes the record, destroys the window and posts the result to each asker through the clock.
 * The posted calls share the alive_ flag with the destructor, so answers still queued when the
 * object goes away are dropped. tip() works apart from this: it adds a label to the overlay and
 * leaves its removal to a timer that doesn't need the object.
 */
#include "platform/desktop/dialogs.h"

#include <algorithm>
#include <string>

#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {

// Takes one extra reference and gives it back when the last copy of the pointer goes, so a timer
// callback can carry the widget by simple capture.
std::shared_ptr<GtkWidget> holdWidget(GtkWidget* w) {
    g_object_ref(w);
    return std::shared_ptr<GtkWidget>(w, [](GtkWidget* p) { g_object_unref(p); });
}

// Installs the style of tip labels once for the whole display. The flag is set only after a
// display was found, so a call made without one is tried again by the next tip.
void loadTipStyle() {
    static bool loaded = false;
    if (loaded) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    loaded = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "label.pelmo-tip { background-color: rgba(0,0,0,0.78); color: white;"
                                    " border-radius: 16px; padding: 10px 18px; margin-bottom: 64px; }",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference to the provider, so the one from gtk_css_provider_new()
    // can go.
    g_object_unref(css);
}

}  // namespace

// The record of one open question. Its address is the data pointer of the three signal handlers,
// so it must stay put and outlive their connections.
struct NativeDialogs::Open {
    NativeDialogs* owner = nullptr;
    NativeDialog info;
    // Not owned through a reference here: GTK keeps a toplevel window until gtk_window_destroy(),
    // and the two buttons live as long as the window's content.
    GtkWidget* window = nullptr;
    GtkWidget* yes = nullptr;
    GtkWidget* no = nullptr;
    std::vector<Answered> answered;  // everyone who asked this question while it was open
};

NativeDialogs::NativeDialogs(Clock& clock, std::function<GtkWindow*()> parent,
                             std::function<GtkOverlay*()> overlay)
    : clock_(clock), parent_(std::move(parent)), overlay_(std::move(overlay)) {}

// The handlers are disconnected before each window is destroyed, because their data pointers die
// with open_. Answers that finish() posted but that haven't run yet find the flag false and do
// nothing.
NativeDialogs::~NativeDialogs() {
    *alive_ = false;
    for (auto& d : open_) {
        g_signal_handlers_disconnect_by_data(d->window, d.get());
        g_signal_handlers_disconnect_by_data(d->yes, d.get());
        g_signal_handlers_disconnect_by_data(d->no, d.get());
        gtk_window_destroy(GTK_WINDOW(d->window));
    }
    open_.clear();
}

void NativeDialogs::confirm(const String& title, const String& message, Answered answered, const String& yes,
                            const String& no) {
    // The same question while it is open (Back pressed twice) is that one dialog again: a second would
    // stack on the first, and the answer given to one of them would leave the other behind.
    for (auto& open : open_)
        if (open->info.title == title && open->info.message == message) {
            // Only title and message are compared, so the open dialog keeps the button labels of
            // the first asker. An empty callback isn't stored, which lets finish() post every
            // entry without checking it.
            if (answered) open->answered.push_back(std::move(answered));
            gtk_window_present(GTK_WINDOW(open->window));
            return;
        }
    auto d = std::make_unique<Open>();
    d->owner = this;
    d->info = {title, message, yes, no};
    if (answered) d->answered.push_back(std::move(answered));

    d->window = gtk_window_new();
    GtkWindow* w = GTK_WINDOW(d->window);
    gtk_window_set_title(w, toUtf8(title).c_str());
    gtk_window_set_modal(w, TRUE);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_hide_on_close(w, FALSE);
    if (GtkWindow* parent = parent_ ? parent_() : nullptr) {
        gtk_window_set_transient_for(w, parent);
        gtk_window_set_destroy_with_parent(w, TRUE);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 18);
    gtk_widget_set_margin_bottom(box, 18);
    gtk_widget_set_margin_start(box, 24);
    gtk_widget_set_margin_end(box, 24);
    GtkWidget* heading = gtk_label_new(nullptr);
    // The title is escaped on its way into the markup, so one like "A & B" appears as typed
    // instead of breaking the parse.
    GChars markup(g_markup_printf_escaped("<b>%s</b>", toUtf8(title).c_str()));
    gtk_label_set_markup(GTK_LABEL(heading), markup.get());
    GtkWidget* text = gtk_label_new(toUtf8(message).c_str());
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 40);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    d->no = gtk_button_new_with_label(toUtf8(no).c_str());
    d->yes = gtk_button_new_with_label(toUtf8(yes).c_str());
    gtk_box_append(GTK_BOX(buttons), d->no);
    gtk_box_append(GTK_BOX(buttons), d->yes);
    gtk_box_append(GTK_BOX(box), heading);
    gtk_box_append(GTK_BOX(box), text);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(w, box);
    gtk_window_set_default_widget(w, d->yes);

    g_signal_connect(d->yes, "clicked", G_CALLBACK(&NativeDialogs::onButton), d.get());
    g_signal_connect(d->no, "clicked", G_CALLBACK(&NativeDialogs::onButton), d.get());
    g_signal_connect(d->window, "close-request", G_CALLBACK(&NativeDialogs::onClose), d.get());
    // Escape closes the window (GtkWindow's own binding), which answers no through close-request.

    Open* raw = d.get();
    // Moving the unique_ptr leaves the Open at the same address, so the pointers given to the
    // signals above stay valid, also when the vector grows later.
    open_.push_back(std::move(d));
    gtk_window_present(GTK_WINDOW(raw->window));
}

std::vector<NativeDialog> NativeDialogs::open() const {
    std::vector<NativeDialog> out;
    for (const auto& d : open_) out.push_back(d->info);
    return out;
}

// Works on the last entry of open_. True means a button was activated, not that a callback has
// run: those go through the clock.
bool NativeDialogs::answer(bool accept) {
    if (open_.empty()) return false;
    // The button's own activation, as a click would: the same handler runs.
    gtk_widget_activate(accept ? open_.back()->yes : open_.back()->no);
    return true;
}

// One handler serves both buttons and compares the sender with yes; the other button therefore
// counts as no. finish() frees d, so nothing may use it afterwards.
void NativeDialogs::onButton(GtkButton* button, gpointer data) {
    auto* d = static_cast<Open*>(data);
    d->owner->finish(d, GTK_WIDGET(button) == d->yes);
}

gboolean NativeDialogs::onClose(GtkWindow*, gpointer data) {
    auto* d = static_cast<Open*>(data);
    d->owner->finish(d, false);
    return TRUE;  // finish() destroyed it already
}

// The single way out for an answered question. A dialog no longer in open_ is ignored, so it can't
// be answered twice.
void NativeDialogs::finish(Open* dialog, bool accepted) {
    auto it = std::find_if(open_.begin(), open_.end(), [&](const auto& p) { return p.get() == dialog; });
    if (it == open_.end()) return;
    // Ownership moves to this local before the erase, which keeps the record alive while its
    // window is torn down and its callbacks are handed over.
    std::unique_ptr<Open> d = std::move(*it);
    open_.erase(it);
    g_signal_handlers_disconnect_by_data(d->window, d.get());
    g_signal_handlers_disconnect_by_data(d->yes, d.get());
    g_signal_handlers_disconnect_by_data(d->no, d.get());
    gtk_window_destroy(GTK_WINDOW(d->window));
    // Each asker gets a post of its own: with two askers and a click on yes, two calls with true
    // are queued in the order of asking. By then open() no longer lists this dialog.
    for (auto& answered : d->answered)
        clock_.post([alive = alive_, answered = std::move(answered), accepted] {
            if (*alive) answered(accepted);
        });
}

void NativeDialogs::tip(const String& message, int ms) {
    // Recorded before the overlay is looked up, so tips() also lists a message that had no overlay
    // to appear in.
    tips_.push_back(message);
    GtkOverlay* overlay = overlay_ ? overlay_() : nullptr;
    if (!overlay) return;
    loadTipStyle();
    GtkWidget* label = gtk_label_new(toUtf8(message).c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 36);
    gtk_widget_add_css_class(label, "pelmo-tip");
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_END);
    gtk_widget_set_can_target(label, FALSE);  // input passes through to the game below
    // Must come before holdWidget(): a new label has a floating reference, which the overlay takes
    // over here, so the one taken next is truly an additional one.
    gtk_overlay_add_overlay(overlay, label);
    // Held here, so the removal is safe whatever happened to the window meanwhile.
    auto heldLabel = holdWidget(label);
    auto heldOverlay = holdWidget(GTK_WIDGET(overlay));
    clock_.setTimeout(ms, [heldLabel, heldOverlay] {
        // The label may have left this overlay before the timer fires; then there is nothing to
        // remove and only the held references are released.
        if (gtk_widget_get_parent(heldLabel.get()) == heldOverlay.get())
            gtk_overlay_remove_overlay(GTK_OVERLAY(heldOverlay.get()), heldLabel.get());
    });
}

}  // namespace rt::desktop
