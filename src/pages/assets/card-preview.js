import { isCardImageUrl, PRODUCT_MARK } from './page-helpers.js';

const picture = document.getElementById('card-image');
const missing = document.getElementById('card-missing');
picture.addEventListener('load', () => { picture.hidden = false; missing.hidden = true; });
picture.addEventListener('error', () => { picture.hidden = true; missing.hidden = false; });
// Only a card image or the product mark is loaded; anything else shows the mark.
window.__quorSetCardImage = (image) => {
  picture.src = isCardImageUrl(image) ? image : PRODUCT_MARK;
};
