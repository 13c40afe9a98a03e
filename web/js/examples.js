// SPDX-License-Identifier: MIT
// The bundled examples: examples/MIC1.Dn beside the page.
export const EXAMPLES = [
  { number: 1, source: 'squares.mic', title: 'squares: the showcase (Mac-1)' },
  { number: 2, source: 'sum.mic', title: 'sum of an array (Mac-1)' },
  { number: 3, source: 'call.mic', title: 'a subroutine call (Mac-1)' },
  { number: 4, source: 'negative.mic', title: 'negative numbers (Mac-1)' },
  { number: 5, source: 'countdown.mic', title: 'countdown: a long free run (Mac-1)' },
  { number: 6, source: 'multiply.mic', title: 'multiply (microprogram)' },
  { number: 7, source: 'fibonacci.mic', title: 'Fibonacci numbers (microprogram)' },
];

export async function fetchExample(number) {
  const response = await fetch('examples/MIC1.D' + number);
  if (!response.ok) throw new Error('examples/MIC1.D' + number + ': ' + response.status);
  return new Uint8Array(await response.arrayBuffer());
}

// Every bundled source, the interpreter that the Mac-1 ones include first.
export const EXAMPLE_SOURCES = ['interpreter.mic', ...EXAMPLES.map((e) => e.source)];

export async function fetchExampleSource(name) {
  const response = await fetch('examples/src/' + name);
  if (!response.ok) throw new Error('examples/src/' + name + ': ' + response.status);
  return response.text();
}
