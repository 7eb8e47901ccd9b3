export const MAX_SUB_USERS = 3;
export let subUsers = [];
export let editingUser = null;
