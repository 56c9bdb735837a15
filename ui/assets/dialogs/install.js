// The install's confirmation: when this opening's diagnosis found a prerequisite of the tool missing
// or too old, or the back end's plan warns that the method will not reach the copy that runs (or
// acts on the npm copy in another prefix), 开始安装 first says so and asks; each warning offers
// the method or version that would. Without any of these the install starts at once.
import { store, on } from '../store.js';
import { msg } from '../texts.js';
import { $, span, showScript } from '../dom.js';
import { selectedIndex, startTask, methodsFor } from '../tasks.js';
import { askPlan, planNotes, showPrefix } from '../plan.js';
import { openModal, closeModal, isOpen } from './modal.js';

const UNMET = { prerequisite_missing: 'installNeedsMissing', prerequisite_too_old: 'installNeedsNewer' };

// `asked`: a warning's choice brought it here, so the confirmation stays open with the new plan.
export async function requestInstall(tool, asked = false) {
  const detail = store.detail;
  if (detail.toolId !== tool.id || detail.filling || store.tasks.has(tool.id)) return;
  const index = selectedIndex($('install-method'));
  // Without a method there is nothing to confirm: the start says so.
  if (Number.isNaN(index) || !store.backend.live) {
    startTask(tool, 'install');
    return;
  }
  const opening = detail.opening;
  const { plan } = await askPlan({ toolId: tool.id, kind: 'install', methodIndex: index });
  if (opening !== detail.opening || store.tasks.has(tool.id)) return;
  const unmet = (detail.diagnosis?.findings ?? []).filter((finding) => Object.hasOwn(UNMET, finding.code));
  const name = String(tool.name ?? '');
  const lines = unmet.map((finding) => {
    const line = document.createElement('li');
    line.append(span('install-confirm-need', needText(name, finding)));
    return line;
  });
  lines.push(...planNotes(plan, 'install', (pick) => choose(tool, pick), 'install-confirm-need'));
  if (lines.length === 0 && !asked) {
    startTask(tool, 'install');
    return;
  }
  $('install-confirm-list').replaceChildren(...lines);
  showPrefix($('install-confirm-prefix'), plan);
  if (!isOpen('install-confirm-modal')) openModal('install-confirm-modal', $('btn-install'));
}

// A warning's choice: another method is taken and planned again; a version is chosen in the
// version picker, where 安装此版本 installs it.
function choose(tool, pick) {
  const methods = methodsFor(tool.install_commands);
  if (Number.isInteger(pick.method_index) && methods[pick.method_index]) {
    store.detail.methodsChosen.install = true;
    $('install-method').value = String(pick.method_index);
    showScript($('install-script'), methods[pick.method_index].script);
    requestInstall(tool, true);
    return;
  }
  const picker = $('version-picker');
  if (typeof pick.version === 'string' && [...picker.options].some((o) => o.value === pick.version)) {
    closeModal('install-confirm-modal');
    picker.value = pick.version;
    picker.dispatchEvent(new Event('change'));
    $('btn-install-version').focus();
  }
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

// A start from the confirmation closes it first, giving the focus back to its opener.
on('task-starting', (kind) => {
  if (kind === 'install') closeModal('install-confirm-modal');
});
