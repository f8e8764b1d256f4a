// The notes window. Its columns come with the notes page; until then it
// follows the theme and shows an empty frame.

import { listen } from "./core.js";
import { applyTheme } from "./common.js";

export function startNotesPage() {
  applyTheme(document);
  return { listen };
}

if (typeof document !== "undefined" && document.getElementById("app")) startNotesPage();
