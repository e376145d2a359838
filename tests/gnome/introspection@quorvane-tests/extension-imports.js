// For the tests only, in the form GNOME Shell 43 and 44 load: GNOME Shell's
// unsafe mode, in which its own org.gnome.Shell.Introspect answers any caller,
// so that a test can read mutter's window ids to check the handles against.
function init() {}

function enable() {
  global.context.unsafe_mode = true;
}

function disable() {
  global.context.unsafe_mode = false;
}
