// The address of the application icon.
export const iconUrl = new URL("./128x128@2x.png", import.meta.url).href;
export default iconUrl;
