// window-list@quorvane for GNOME Shell 43 and 44, which load extensions in the
// `imports` form. The work is in windowList.js.
const {Gio, GLib, Meta} = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();
const {WindowListService} = Me.imports.windowList;

class WindowListExtension {
  enable() {
    this._service = new WindowListService({Gio, GLib, Meta}, Me.metadata['quorvane-binary']);
    this._service.enable();
  }

  disable() {
    this._service.disable();
    this._service = null;
  }
}

function init() {
  return new WindowListExtension();
}
