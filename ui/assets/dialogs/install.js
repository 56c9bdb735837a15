// The install's confirmation: when this opening's diagnosis found a prerequisite of the tool missing
// or too old, 开始安装 first says which and asks. Without such a finding, and before the diagnosis
// has answered, the install starts at once.
import { store } from '../store.js';
import { msg } from '../texts.js';
import { $, span } from '../dom.js';
import { selectedIndex, startTask } from '../tasks.js';
import { openModal } from './modal.js';

const UNMET = { prerequisite_missing: 'installNeedsMissing', prerequisite_too_old: 'installNeedsNewer' };

export function requestInstall(tool) {
  const detail = store.detail;
  if (detail.toolId !== tool.id || detail.filling || store.tasks.has(tool.id)) return;
  const unmet = (detail.diagnosis?.findings ?? []).filter((finding) => Object.hasOwn(UNMET, finding.code));
  // Without a method there is nothing to confirm: the start says so.
  if (unmet.length === 0 || Number.isNaN(selectedIndex($('install-method')))) {
    startTask(tool, 'install');
    return;
  }
  const name = String(tool.name ?? '');
  const lines = unmet.map((finding) => {
    const line = document.createElement('li');
    line.append(span('install-confirm-need', needText(name, finding)));
    return line;
  });
  $('install-confirm-list').replaceChildren(...lines);
  openModal('install-confirm-modal', $('btn-install'));
}

// "Qwen Code 需要 Node.js 20+，本机为 18.19.0。"; the back end's English where a value is missing.
function needText(name, finding) {
  const { name: prerequisite, required, found } = finding.values;
  const tooOld = finding.code === 'prerequisite_too_old';
  if (typeof prerequisite !== 'string' || typeof required !== 'string' || (tooOld && typeof found !== 'string')) {
    return String(finding.message ?? '');
  }
  return msg(UNMET[finding.code], { tool: name, name: prerequisite, required, found: tooOld ? found : '' });
}
