// SPDX-License-Identifier: MIT
// Starts the page: its layout, its offline copy, the picture, the
// controls, the editor, the log, the script interface, the bundled
// sources, and the student's work (or the showcase example).
import * as engine from './engine.js';
import { attachScreen, paintFrame } from './screen.js';
import { installLayout } from './layout.js';
import { installOffline } from './offline.js';
import { installControls } from './controls.js';
import { installEditor, editorReady } from './editor.js';
import { installFileControls } from './files.js';
import { installLogView } from './log_view.js';
import { installWork, restoreWork } from './work.js';
import { installScriptInterface } from './script_api.js';
import { installAids, aidsReady } from './aids.js';
import { EXAMPLE_SOURCES, fetchExampleSource } from './examples.js';
import { installChecks } from './checks.js';
import { installCompare } from './compare.js';
import { installProfile, profileReady } from './profile.js';

installLayout();
installOffline();
installScriptInterface();
installAids();
installControls();
installEditor();
installFileControls();
installLogView();
installWork();
installChecks();
installCompare();
installProfile();
const sources = Promise.all(EXAMPLE_SOURCES.map(async (name) => [name, await fetchExampleSource(name)]));
await engine.loadEngine(paintFrame);
attachScreen(document.getElementById('screen'), engine.palette());
aidsReady();
profileReady();
editorReady();
for (const [name, text] of await sources) engine.addExampleSource(name, text);
engine.engineReady();
await restoreWork();
