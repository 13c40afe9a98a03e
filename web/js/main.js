// SPDX-License-Identifier: MIT
// Starts the page: its layout, its offline copy, the picture, the
// controls, the editor, the log, the script interface, the bundled
// sources, and the student's work (or the showcase example).
import * as engine from './engine.js';
import { attachScreen, paintFrame } from './screen.js';
import { installLayout } from './layout.js';
import { installZoom } from './zoom.js';
import { installOffline } from './offline.js';
import { installControls } from './controls.js';
import { installEditor, editorReady } from './editor.js';
import { installFileControls } from './files.js';
import { installLogView } from './log_view.js';
import { installWork, restoreWork } from './work.js';
import { installScriptInterface } from './script_api.js';
import { installAids, aidsReady } from './aids.js';
import { installAccess, accessReady } from './access.js';
import { EXAMPLE_SOURCES, fetchExampleSource } from './examples.js';
import { installChecks } from './checks.js';
import { installCompare } from './compare.js';
import { installProfile, profileReady } from './profile.js';

// What failed, said in the page with a way to try again (index.html's
// mic1StartFailed), rather than "Loading" for ever.
function startFailed(what, error) {
  const why = error && error.message ? error.message : String(error);
  window.mic1StartFailed(`${what} (${why})`);
}

async function start() {
  window.mic1ScriptsRan = true;
  try {
    installLayout();
    installZoom();
    installOffline();
    installScriptInterface();
    installAids();
    installAccess();
    installControls();
    installEditor();
    installFileControls();
    installLogView();
    installWork();
    installChecks();
    installCompare();
    installProfile();
  } catch (error) {
    startFailed('the page\'s controls could not be set up', error);
    return;
  }
  // A bundled source that does not come only fails an .include of it.
  const sources = Promise.all(EXAMPLE_SOURCES.map((name) => fetchExampleSource(name).then((text) => [name, text], () => null)));
  try {
    await engine.loadEngine(paintFrame);
  } catch (error) {
    startFailed('the compiled simulator (mic1.js and mic1.wasm) did not load', error);
    return;
  }
  attachScreen(document.getElementById('screen'), engine.palette());
  aidsReady();
  accessReady();
  profileReady();
  editorReady();
  for (const [name, text] of (await sources).filter(Boolean)) engine.addExampleSource(name, text);
  engine.engineReady();
  await restoreWork();
}

await start();
