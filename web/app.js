// The page: applies the edits to the file's text through the package in lib/ (which the
// WebAssembly build copies there) on every change, and shows the unified diff or the new text,
// or the tool's message with the line it points at.
import { CorvelError, diff, patch } from './lib/index.js';

const $ = (id) => document.getElementById(id);
const file = $('file');
const edits = $('edits');
const name = $('name');
const save = $('save');
const status = $('status');
const errorBox = $('error');
const diffBox = $('diff');
const textBox = $('text');

let newText = null;

// The edit lines as the command's arguments: every line but the empty ones, without a CR.
function editLines() {
  const lines = [];
  edits.value.split('\n').forEach((line, at) => {
    const argument = line.replace(/\r$/, '');
    if (argument !== '') {
      lines.push({ argument, at });
    }
  });
  return lines;
}

function showDiff(text) {
  diffBox.replaceChildren();
  text.split(/(?<=\n)/).forEach((line, at) => {
    const span = document.createElement('span');
    span.textContent = line;
    if (at < 2) {
      span.className = 'head';
    } else if (line.startsWith('@@')) {
      span.className = 'hunk';
    } else if (line.startsWith('+')) {
      span.className = 'added';
    } else if (line.startsWith('-')) {
      span.className = 'removed';
    }
    diffBox.append(span);
  });
}

// The line of `text` that a failure points at: the file's line of a parse failure, or the
// edit at fault.
function pointedLine(error, lines) {
  if (error.kind === 'parse' && error.line) {
    const line = file.value.split('\n')[error.line - 1] ?? '';
    return `file line ${error.line}: ${line}`;
  }
  if (error.edit !== undefined && lines[error.edit]) {
    const { argument, at } = lines[error.edit];
    return `edit on line ${at + 1}: ${argument}`;
  }
  return '';
}

function update() {
  const lines = editLines();
  const options = {
    keys: $('keys').value,
    toml: $('toml').value,
    existing: $('existing').checked,
  };
  try {
    newText = patch(file.value, lines.map((l) => l.argument), options);
  } catch (error) {
    if (!(error instanceof CorvelError)) {
      throw error;
    }
    newText = null;
    const pointed = pointedLine(error, lines);
    errorBox.textContent = pointed ? `${pointed}\n\n${error.message}` : error.message;
    errorBox.hidden = false;
    diffBox.hidden = true;
    textBox.hidden = true;
    status.textContent = error.kind === 'parse' ? 'The file is not valid TOML.' : 'An edit cannot apply.';
    save.disabled = true;
    return;
  }
  errorBox.hidden = true;
  showWhich();
  const changes = diff(file.value, newText, name.value || '-');
  showDiff(changes);
  textBox.textContent = newText;
  status.textContent = changes === '' ? 'No change.' : `${lines.length} edit${lines.length === 1 ? '' : 's'} applied.`;
  save.disabled = false;
}

function showWhich() {
  const text = document.querySelector('input[name="show"]:checked').value === 'text';
  const failed = !errorBox.hidden;
  textBox.hidden = failed || !text;
  diffBox.hidden = failed || text;
}

function saveFile() {
  if (newText === null) {
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([newText], { type: 'text/plain' }));
  link.download = name.value || 'config.toml';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function openFile(chosen) {
  if (chosen) {
    file.value = await chosen.text();
    name.value = chosen.name;
    update();
  }
}

for (const input of [file, edits, name, $('keys'), $('toml'), $('existing')]) {
  input.addEventListener('input', update);
}
for (const radio of document.querySelectorAll('input[name="show"]')) {
  radio.addEventListener('change', showWhich);
}
$('open').addEventListener('change', (event) => openFile(event.target.files[0]));
file.addEventListener('dragover', (event) => event.preventDefault());
file.addEventListener('drop', (event) => {
  event.preventDefault();
  openFile(event.dataTransfer.files[0]);
});
save.addEventListener('click', saveFile);
document.addEventListener('keydown', (event) => {
  if ((event.ctrlKey || event.metaKey) && event.key === 's') {
    event.preventDefault();
    saveFile();
  }
});

update();
document.body.dataset.ready = 'true';
