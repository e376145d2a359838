// For the tests only, in the form GNOME Shell 45 and later load: GNOME Shell's
// unsafe mode, in which its own org.gnome.Shell.Introspect answers any caller,
// so that a test can read mutter's window ids to check the handles against.
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class IntrospectionForTests extends Extension {
  enable() {
    global.context.unsafe_mode = true;
  }

  disable() {
    global.context.unsafe_mode = false;
  }
}
