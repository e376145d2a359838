// window-list@quorvane for GNOME Shell 45 and later, which load extensions only
// as ES modules. The work is in windowList.js.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {WindowListService} from './windowList.js';

export default class WindowListExtension extends Extension {
  enable() {
    this._service = new WindowListService({Gio, GLib, Meta}, this.metadata['quorvane-binary']);
    this._service.enable();
  }

  disable() {
    this._service.disable();
    this._service = null;
  }
}
