// The helpers every page shares, under the names the panel's own script calls them by.
// A module script runs after the classic scripts, so the panel starts from here.
import * as pageHelpers from './page-helpers.js';
Object.assign(window, pageHelpers);
startPanel();
