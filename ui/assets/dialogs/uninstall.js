// The uninstall confirmation: the script that will run, before it runs.
import { msg } from '../texts.js';
import { $, showMessage, showScript } from '../dom.js';
import { appendTerminal } from '../console.js';
import { selectedIndex } from '../tasks.js';
import { openModal } from './modal.js';

export function requestUninstall(tool, methods) {
  const index = selectedIndex($('uninstall-method'));
  if (Number.isNaN(index)) {
    appendTerminal('error', msg('noUninstallMethod'));
    return;
  }
  const method = methods[index];
  if (!method) return;
  showMessage($('uninstall-confirm-text'), msg('confirmUninstallText', { name: String(tool.name ?? '') }));
  showScript($('uninstall-confirm-script'), method.script);
  openModal('uninstall-confirm-modal', $('btn-uninstall'));
}
