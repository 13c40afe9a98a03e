// SPDX-License-Identifier: MIT
// uPlot, the page's charts (profile.js), bundled like the editor into one
// module in js/lib/. Its style sheet's few rules the page needs are in
// aids.css.
export { default as uPlot } from 'uplot';
