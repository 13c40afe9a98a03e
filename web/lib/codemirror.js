// SPDX-License-Identifier: MIT
// What the page uses of CodeMirror, bundled into one module (js/lib/ in the
// built site) so that the page needs no network and no build step of its
// own at run time.
export {
  EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection,
  hoverTooltip, gutterLineClass, GutterMarker, highlightSpecialChars, rectangularSelection, ViewPlugin,
  Decoration,
} from '@codemirror/view';
export { EditorState, EditorSelection, StateField, StateEffect, Compartment, RangeSet } from '@codemirror/state';
export {
  defaultKeymap, history, historyKeymap, indentMore, indentLess, toggleComment, undo, redo,
} from '@codemirror/commands';
export {
  StreamLanguage, syntaxHighlighting, HighlightStyle, bracketMatching, indentUnit, LanguageSupport,
} from '@codemirror/language';
export { search, searchKeymap, highlightSelectionMatches, openSearchPanel } from '@codemirror/search';
export {
  autocompletion, completionKeymap, closeBrackets, closeBracketsKeymap, acceptCompletion, completionStatus,
} from '@codemirror/autocomplete';
export { linter, lintGutter, setDiagnostics, lintKeymap, forEachDiagnostic } from '@codemirror/lint';
export { tags } from '@lezer/highlight';
